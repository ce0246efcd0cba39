#pragma once
// mpv's software renderer on a thread of its own. mpv asks for a drawing whenever it has a frame
// (its video output waits for each), and the thread draws it into an image at the size the
// pictures are shown at, turned upright, and publishes it for the UI thread to take.
#include <QImage>
#include <QSize>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct mpv_handle;
struct mpv_render_context;

class MpvRenderThread {
public:
    MpvRenderThread() = default;
    ~MpvRenderThread() { stop(); }
    MpvRenderThread(const MpvRenderThread&) = delete;
    MpvRenderThread& operator=(const MpvRenderThread&) = delete;

    // Makes mpv's render context and starts drawing; false when mpv refuses. `published` runs on
    // the render thread after each new picture is published.
    bool start(mpv_handle* mpv, std::function<void()> published);
    // Stops drawing and frees the render context: before the player goes.
    void stop();

    // Draws the frame shown again at `size` (upright), turned `turn` degrees clockwise from the
    // way mpv draws it, and the frames after it so.
    void redraw(QSize size, int turn);
    QSize size() const;
    int turn() const;
    // No picture is shown, and none is drawn at a size, until the next redraw().
    void forget();

    struct Picture {
        QImage image;
        quint64 number = 0;  // counts the pictures published
    };
    Picture latest() const;
    // No frame is waiting to be drawn or being drawn.
    bool idle() const;
    // New frames drawn at a known size, since the start.
    quint64 framesRendered() const;
    // The time mpv spent drawing (scaling and conversion included), and how many drawings.
    double renderMsTotal() const;
    quint64 renderCount() const;

private:
    // One drawing, made outside the lock.
    struct Drawing {
        bool drawn = false;     // mpv drew into `image` (it may fail and leave it as it was)
        bool newFrame = false;  // a frame not shown before (not a redraw of the one shown)
        QImage image;
        qint64 ns = 0;
    };
    // The pictures only the render thread touches.
    struct Canvas {
        QImage scratch;  // drawn into while the size is not known: mpv waits for each drawing
        QImage spare;    // the picture before the one published, drawn over once nobody holds it
        QImage unturned; // mpv's drawing of a picture stored on its side, before it is turned
    };
    void loop();
    // Makes mpv's next drawing at `size`; nothing when mpv has none and no redraw is due.
    std::optional<Drawing> draw(QSize size, int turn, bool redraw, Canvas& canvas);

    mpv_render_context* context_ = nullptr;
    std::function<void()> published_;
    std::thread thread_;

    // Shared with the render thread, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool updatePending_ = false;  // mpv has something to draw
    bool redrawPending_ = false;  // the size changed: the frame shown is drawn again
    bool rendering_ = false;
    QSize size_;    // the size of the pictures, upright; empty until the video's size is known
    int turn_ = 0;  // degrees clockwise: mpv draws the picture as stored, it is turned after
    QImage latest_;  // the last picture drawn, waiting for the UI thread
    quint64 framesRendered_ = 0;
    quint64 picturesPublished_ = 0;
    quint64 renderNs_ = 0;
    quint64 renders_ = 0;
};
