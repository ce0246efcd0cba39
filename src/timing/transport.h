#pragma once
// The transport of the main window: Play, Zero, Forward and Backward at the step rate, single
// frame steps, the one-shot refresh, the progress bar, go-to and jumps, and the timer's ticks
// that carry the stepping and the counter on. Its rules live here, apart from the window,
// over two ports: the video it commands and the controls it shows its state on.
#include "timing/interval_timer.h"

#include <QObject>
#include <QString>
#include <functional>

class Clock;

// What the transport asks of the video. Commands return once the video has done them.
class TransportMedia {
public:
    virtual ~TransportMedia() = default;
    virtual bool isOpen() const = 0;
    // The video stands on its last frame after a play that ran out, a seek to the end or past it.
    virtual bool atEnd() const = 0;
    virtual qint32 positionMs() = 0;  // the frame shown, read fresh
    virtual qint32 lengthMs() = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    // The frames step() moves: +1, -1, or 0 to draw the frame shown again where it stands.
    virtual void setStepFrames(qint32 frames) = 0;
    virtual void step() = 0;
    virtual void seek(qint32 ms) = 0;
    // A command of the video is under way: what comes meanwhile (a tick, a click sent over the
    // accessibility bus) runs once it is over, through whenFree().
    virtual bool busy() const = 0;
    virtual void whenFree(std::function<void()> job) = 0;
};

// Where the transport shows its state: the window's counter, bar and buttons.
class TransportView {
public:
    virtual ~TransportView() = default;
    virtual void showCounter(const QString& text) = 0;
    // The bar at this second. A move that is not quiet runs the bar's change, as the user's does.
    virtual void showBarSecond(qint32 seconds, bool quiet) = 0;
    virtual void showPlaying(bool playing) = 0;  // the Play button reads "Stop" while on
    // The stepping button of `direction` (+1 Forward, -1 Backward) reads "Stop"; 0: neither does.
    virtual void showStepping(int direction) = 0;
    // Runs work that was put off until the video was free; its errors are shown to the user.
    virtual void runReportingErrors(const std::function<void()>& job) = 0;
};

// The transport's state. The window names its fields as its own (Playing, Step, OneTime...).
struct TransportState {
    bool playing = false;         // Play is on: the video plays, or the wall clock runs
    bool stepping = false;        // Forward or Backward steps at the step rate
    bool refreshPending = false;  // the one-shot refresh waits for the timer's next tick
    bool timeWithVideo = false;   // the counter follows the video, not the wall clock
    bool loaded = false;          // a video has been loaded
    qint64 startTimeNs = 0;       // the clock at the last press of Play
    qint32 stepIntervalMs = 100;  // the step rate's interval
};

class Transport : public QObject {
    Q_OBJECT
public:
    // Nothing passed in is owned.
    Transport(TransportState& state, TransportMedia& media, TransportView& view, const Clock& clock,
              QObject* parent = nullptr);

    IntervalTimer* timer() { return &timer_; }

    // Back to the state at start: idle, no video, the wall clock's start now.
    void reset();

    // Runs `command` at once, or, while a command of the video is under way, once it is over:
    // in the order given, never inside another command.
    void submit(std::function<void()> command);

    // Each runs at once: the window submits them. A command of the video that fails leaves the
    // transport at rest before its error goes on to the caller.
    void playOrStop();        // the Play button
    void stepAtRate(int direction);  // Forward (+1) or Backward (-1): starts or stops stepping
    void stepOneFrame(qint32 frames);  // stops play or stepping and steps once, at once
    void zero();
    // Time With Video switched to `on`: the transport stops, back at 0.
    void setTimeWithVideo(bool on);
    // The bar now stands at this second (a change of its value or a user action on it).
    void barChanged(qint32 seconds);
    // A user action on the bar is about to seek: a pending refresh would come after the seek and
    // move the picture a frame past it.
    void userSeeksWithBar();
    void tick();
    void playReachedEnd() { stopPlay(); }
    // Stops a play or stepping and rests on the first frame at or after what `target` gives,
    // read once stopped.
    void stopAndRestAtOrAfter(const std::function<qint32()>& target);
    // The one-shot refresh: the next tick draws the frame shown again.
    void armRefresh();

    void stopStepping();
    void stopPlay();
    void toRest();  // idle, the buttons as at rest; the video is not touched

    // The counter's reading now: the video's position, or the wall clock's.
    QString reading();
    bool videoOpen() const { return state_.loaded && media_.isOpen(); }

private:
    template <typename F>
    void command(F&& body);
    // Time-with-video mode with a video open: the counter and the bar show where the video stands.
    void showVideoPosition();
    void restAtOrAfter(qint32 ms);

    TransportState& state_;
    TransportMedia& media_;
    TransportView& view_;
    const Clock& clock_;
    IntervalTimer timer_;
};
