/*
 * Renders mpv's frames into images on a worker thread and keeps the newest one for other threads
 * to copy. mpv's update callback and redraw() set flags under mutex_ and wake loop(), which takes
 * the flags, calls draw() with the lock released and stores the result in latest_. The buffers in
 * loop()'s Canvas are reused between drawings. stop() joins the thread before it frees the
 * context.
 */
#include "video/mpv_render_thread.h"

#include "video/picture_turn.h"

#include <QElapsedTimer>
#include <utility>
#include <mpv/render.h>

bool MpvRenderThread::start(mpv_handle* mpv, std::function<void()> published) {
    // Assigning to thread_ while it is still joinable would end the program, so an earlier run is
    // finished first.
    stop();
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&context_, mpv, params) < 0) {
        context_ = nullptr;
        return false;
    }
    published_ = std::move(published);
    mpv_render_context_set_update_callback(
        context_,
        [](void* self) {
            auto* renderer = static_cast<MpvRenderThread*>(self);
            {
                // mpv's API must not be called from its update callback, so this only sets a flag
                // and leaves the drawing to loop().
                std::lock_guard lock(renderer->mutex_);
                renderer->updatePending_ = true;
            }
            renderer->wake_.notify_one();
        },
        this);
    {
        // The stop() above left quit_ true, which would end the new loop at once.
        std::lock_guard lock(mutex_);
        quit_ = false;
    }
    thread_ = std::thread([this] { loop(); });
    return true;
}

void MpvRenderThread::stop() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    if (context_) {
        mpv_render_context_set_update_callback(context_, nullptr, nullptr);
        mpv_render_context_free(context_);
        context_ = nullptr;
    }
}

void MpvRenderThread::loop() {
    Canvas canvas;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || updatePending_ || redrawPending_; });
        if (quit_)
            return;
        // The flags are cleared before the drawing, so a request that comes in while the lock is
        // released stays set and brings another round. rendering_ is set under the same lock, so
        // idle() sees no gap between the two.
        const bool redraw = redrawPending_;
        updatePending_ = false;
        redrawPending_ = false;
        rendering_ = true;
        const QSize size = size_;
        const int turn = turn_;
        lock.unlock();

        std::optional<Drawing> drawing = draw(size, turn, redraw, canvas);

        lock.lock();
        if (drawing) {
            renderNs_ += quint64(drawing->ns);
            ++renders_;
        }
        if (drawing && drawing->drawn && !size.isEmpty()) {
            // The outgoing picture may still share its pixels with a copy handed out by latest();
            // draw() checks for that before drawing over it.
            canvas.spare = std::exchange(latest_, std::move(drawing->image));
            ++picturesPublished_;
            if (drawing->newFrame)
                ++framesRendered_;
            // mutex_ is not recursive: released here, it lets the callback call latest() or size()
            // without a deadlock. rendering_ stays true until the callback has returned.
            lock.unlock();
            if (published_)
                published_();
            lock.lock();
        }
        rendering_ = false;
    }
}

std::optional<MpvRenderThread::Drawing> MpvRenderThread::draw(QSize size, int turn, bool redraw, Canvas& canvas) {
    const uint64_t flags = mpv_render_context_update(context_);
    const bool wanted = flags & MPV_RENDER_UPDATE_FRAME;
    // Every frame mpv asks for is drawn, redraws included: its video output waits for the
    // drawing before it goes on.
    if (!wanted && !redraw)
        return std::nullopt;
    Drawing drawing;
    drawing.newFrame = wanted;
    if (wanted) {
        // A redraw of the frame already shown (the video output repaints while paused) is
        // not a new frame.
        mpv_render_frame_info info{};
        // If this query fails, the frame counts as new.
        mpv_render_param query{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
        if (mpv_render_context_get_info(context_, query) >= 0 &&
            ((info.flags & MPV_RENDER_FRAME_INFO_REDRAW) || !(info.flags & MPV_RENDER_FRAME_INFO_PRESENT)))
            drawing.newFrame = false;
    }
    QElapsedTimer clock;
    clock.start();
    // A picture stored on its side is drawn as stored and turned upright afterwards.
    const bool turning = turn != 0 && !size.isEmpty();
    // For an upright size of 1080x1920 and a turn of 90, mpv draws at 1920x1080 and the turn
    // brings it back to 1080x1920.
    const QSize stored = picture_turn::turnedSize(size, turn);
    if (size.isEmpty()) {
        // Until the picture's size is known, a frame is still drawn (the video output waits
        // for it) but not shown.
        if (canvas.scratch.isNull())
            canvas.scratch = QImage(16, 16, QImage::Format_RGB32);
        drawing.image = canvas.scratch;
    } else if (turning) {
        if (canvas.unturned.size() != stored)
            canvas.unturned = QImage(stored, QImage::Format_RGB32);
        drawing.image = std::exchange(canvas.unturned, QImage());  // held once: drawn into in place
    } else if (canvas.spare.size() == size && canvas.spare.isDetached()) {
        // The picture before the one shown, which nobody holds any more: drawn over rather
        // than a new one allocated (and its pages faulted in) for every frame.
        drawing.image = std::exchange(canvas.spare, QImage());
    } else {
        drawing.image = QImage(size, QImage::Format_RGB32);
    }
    int sw[2] = {drawing.image.width(), drawing.image.height()};
    size_t stride = size_t(drawing.image.bytesPerLine());
    // Blue, green, red, padding is the byte order of Format_RGB32 on a little-endian machine.
    char format[] = "bgr0";
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, sw},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, drawing.image.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    drawing.drawn = mpv_render_context_render(context_, params) >= 0;
    if (turning) {
        // The buffer goes back to the canvas even after a failed drawing, so the next one can
        // reuse it.
        canvas.unturned = std::exchange(drawing.image, QImage());
        if (drawing.drawn)
            drawing.image = picture_turn::turned(canvas.unturned, turn);
    }
    drawing.ns = clock.nsecsElapsed();
    return drawing;
}

void MpvRenderThread::redraw(QSize size, int turn) {
    {
        // Calls made before the thread wakes merge into one drawing, with the last size and turn.
        std::lock_guard lock(mutex_);
        size_ = size;
        turn_ = turn;
        redrawPending_ = true;
    }
    wake_.notify_one();
}

QSize MpvRenderThread::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

int MpvRenderThread::turn() const {
    std::lock_guard lock(mutex_);
    return turn_;
}

void MpvRenderThread::forget() {
    // picturesPublished_ is kept, so later pictures do not repeat a number.
    std::lock_guard lock(mutex_);
    size_ = QSize();
    latest_ = QImage();
}

MpvRenderThread::Picture MpvRenderThread::latest() const {
    // One lock covers both, so the number belongs to the image.
    std::lock_guard lock(mutex_);
    return {latest_, picturesPublished_};
}

bool MpvRenderThread::idle() const {
    std::lock_guard lock(mutex_);
    return !updatePending_ && !redrawPending_ && !rendering_;
}

quint64 MpvRenderThread::framesRendered() const {
    std::lock_guard lock(mutex_);
    return framesRendered_;
}

double MpvRenderThread::renderMsTotal() const {
    std::lock_guard lock(mutex_);
    return double(renderNs_) / 1e6;
}

quint64 MpvRenderThread::renderCount() const {
    std::lock_guard lock(mutex_);
    return renders_;
}
