// Video figures on a 1080p H.264 file whose keyframes lie 300 frames (10 s) apart.
//
//   load        Load Video until the first picture is on Panel1, and the refresh tick after it
//   step +1     one Forward tick's step, 60 steps from the middle of the file
//   step -1     one Backward tick's step, 60 steps from the middle of the file
//   mpv back    libmpv's own frame-back-step, 60 steps from the middle, for comparison
//   first back  the first Backward step after a seek to a new spot, pressed at once and after
//               the video rested 1 s there, beside mpv's own first back step at once
//   play 30 s   frames mpv dropped or delayed while playing 30 seconds
//   speed       each play speed (0.1x to 2x) played 2 s from the start: the video's seconds
//               played per second of the clock, and the frames mpv dropped meanwhile
//   8K          load of a 7680 x 4320 video until its picture, and Zoom > Reset on it
//   long load   load until the first picture of a 2-hour video beside a 10-second one (320 x 180
//               H.264; the long one is the short one's stream copied 720 times over), in MP4,
//               whose index (libavformat's, from the sample table) gives the frame count, and in
//               Matroska, whose frames are counted in the background once the load's budget is
//               spent
//
// Responsiveness: how long an action keeps the picture waiting and the window from answering,
// on 60-second 1080p files (30 fps) with keyframes 10 s apart, 2 s apart, and only at the start.
// Each row gives (a) the time from the action's start until the panel shows the frame expected
// (by its barcode), (b) the longest time the UI thread ran no event meanwhile (a 5 ms timer
// ticks on it: the longest gap between ticks, from the start to the first tick and from the last
// to the end), and (c) the time of the same action with libmpv's own frame-back-step in place of
// the program's step, where there is one (waited for up to 60 s). Each file is loaded afresh
// before each run; each row runs 3 times quiet, then 3 times beside 2 CPU-burning processes of
// its own, and a Markdown table of medians and worst cases comes at the end of the output.
//
//   respond_left_after_play            Play 2 s from the start, Stop (the Play button), then
//                                      Left at once (one frame back, as the video window's key)
//   respond_play_start                 the Play button on the file just loaded, until the play's
//                                      first new frame (and at least 500 ms)
//   respond_bar_then_left_gop10s/2s    a jump with the bar to 45 s and Left at once, timed from
//                                      the jump
//   respond_bar_then_backward_gop10s/2s  a jump with the bar to 30 s (a keyframe: the frame before
//                                      lies in the previous interval) and the Backward button at
//                                      once with its first step (one tick of the step timer,
//                                      given at once), timed from the jump
//   respond_backward_one_keyframe      the Backward button at 55 s of a file whose only keyframe
//                                      is its first; the jump there (mpv decodes the 55 s, waited
//                                      for up to 60 s) is not timed
//   respond_play_after_fresh_load      the file loaded afresh and the Play button (as Space) as
//                                      soon as the load returns, its refresh still armed, until
//                                      the play's first new frame (and at least 500 ms); mpv's
//                                      own: the device opened by itself, play() at once
//   respond_backward_one_keyframe_series  in the file whose only keyframe is its first, jumps with
//                                      the bar to 55, 50, 45, 40 and 35 s, each waited for only as
//                                      the program waits (a row of their own, until each returned),
//                                      each followed at once by one step back (Left, the frame
//                                      before or the program's message), a row for each spot and
//                                      one for all five; then the bar to 5 s right after the last
//                                      step (is it held up by our decoder?); mpv's own: its
//                                      frame-back-step at the same spots
//   respond_forward_after_backward     at 30 s (a keyframe) of the file with keyframes 10 s apart,
//                                      20 steps back (Left), then 20 on (Right); then, loaded
//                                      afresh, a play of 2 s from 30 s, Stop, and 20 steps back;
//                                      the first step back and on named apart, the others as p50,
//                                      p95 (worst) of all runs; mpv's own: its frame-back-step, and
//                                      its frame-step on (the device's, with no kept frame shown)
//   respond_machine_speed_input        a click on the bar at 40 s (with the style's button that
//                                      sets the bar's position at once), a click into the picture
//                                      and Left: given back to back, each as soon as the program's
//                                      handler of the one before returns (as the window system
//                                      hands over input that came within a few ms, which the
//                                      program holds back while a command waits), and 300 ms
//                                      apart; timed from the first until the frame before 40 s
//                                      shows. A second table gives the frame each way came to rest
//                                      on, run by run
//
// --benchmark_filter='respond_(play_after|backward_one_keyframe_series|forward_after|machine_speed)'
// runs the last four alone.
//
// A picture that is not there within 60 s of the action's start reads "no end within 60 s"; a
// wrong frame is named on stderr ("WRONG FRAME") and counted in the table.
//
// Each step is checked against the barcode of the frame it should show. VIDEO_BENCH_TRACE=1
// prints every step's time as well; VIDEO_BENCH_BUSY=n runs n CPU-burning processes beside the
// figures, for those of a busy machine (beside the responsiveness rows' quiet runs too).
#include "base/app_error.h"
#include "app/error_box.h"
#include "app/cuemark_application.h"
#include "app/forms.h"
#include "fixtures/video_fixtures.h"
#include "video/media_test_support.h"
#include "timing/main_form.h"
#include "timing/play_speed.h"
#include "video/mpv_device.h"
#include "video/video_form.h"
#include "video/video_panel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kFps = 30;
constexpr int kSeconds = 40;
MpvDevice* device = nullptr;
QString videoFile;

// A picture with detail everywhere (a moving test pattern) and the barcode in a strip on top,
// `seconds` long at 30 fps, a keyframe every `gop` frames. Made once, kept as `name`.
QString makeBenchVideo(const QString& name, int seconds, int gop) {
    const QString folder = QStringLiteral(CUEMARK_VIDEO_FIXTURES);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/") + name;
    if (QFile::exists(path))
        return path;
    const QString part = folder + QStringLiteral("/making_") + name;
    const QString barcode = QStringLiteral("color=c=black:s=160x9:r=30:d=%1,format=gray,"
                                           "geq=lum='if(bitand(N\\,pow(2\\,floor(X*10/W)))\\,235\\,16)',"
                                           "scale=1920:108:flags=neighbor,setsar=1")
                                .arg(seconds);
    const QString keyframes = QString::number(gop);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(seconds),
                  "-f", "lavfi", "-i", barcode, "-f", "lavfi", "-i", QStringLiteral("sine=f=440:r=44100:d=%1").arg(seconds),
                  "-filter_complex", "[0:v][1:v]overlay=0:0,format=yuv420p[v]", "-map", "[v]", "-map", "2:a",
                  "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", keyframes, "-keyint_min", keyframes,
                  "-sc_threshold", "0", "-c:a", "aac", "-shortest", "-avoid_negative_ts", "disabled", part});
    std::fprintf(stderr, "making %s ...\n", qPrintable(path));
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        return {};
    QFile::rename(part, path);
    return path;
}

int shownFrame() {
    const QImage& picture = Form2->Panel1->picture();
    return video_fixtures::readFrame(picture, QRect(0, 0, picture.width(), picture.height() / 10));
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * v.size())) - 1);
    return v[i];
}

void report(benchmark::State& state, const std::vector<double>& ms) {
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}

// The mean time mpv's renderer took a drawing (scaling and conversion into our picture), since
// the figures given. While playing, mpv's drawing also waits for each frame's time to show it,
// so that figure is named apart.
void reportRendering(benchmark::State& state, double msBefore, quint64 rendersBefore,
                     const char* name = "render_mean_ms") {
    const quint64 renders = device->renderCount() - rendersBefore;
    state.counters[name] = renders ? (device->renderMsTotal() - msBefore) / double(renders) : 0;
}

// Loads the video unless it is open already (a filtered run may skip the load figures).
void ensureLoaded() {
    if (Form1->MediaPlayer1->isOpen())
        return;
    Form1->Edit1->setText(videoFile);
    Form1->MFLoadFileClick();
    emit Form1->Timer1->tick();
}

void pumpEvents(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void BM_LoadUntilFirstPicture(benchmark::State& state) {
    std::vector<double> load, refresh;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            Form2->Panel1->clearPicture();
            Form1->Edit1->setText(videoFile);
            QElapsedTimer t;
            t.start();
            Form1->MFLoadFileClick();
            if (Form2->Panel1->picture().isNull())
                state.SkipWithError("no picture after the load");
            load.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            emit Form1->Timer1->tick();  // the one-shot refresh
            refresh.push_back(t.nsecsElapsed() / 1e6);
            if (shownFrame() != 1)
                state.SkipWithError("the refresh did not show frame 1");
        }
    }
    report(state, load);
    state.counters["refresh_tick_ms"] = percentile(refresh, 0.5);
}

template <typename StepOnce>
void measureSteps(benchmark::State& state, int direction, StepOnce stepOnce) {
    std::vector<double> ms;
    int wrong = 0;
    ensureLoaded();  // a load sets the player's step to +1: the direction is set after it
    Form1->MediaPlayer1->Frames = direction;
    const double renderMsBefore = device->renderMsTotal();
    const quint64 rendersBefore = device->renderCount();
    for (auto _ : state) {
        Form1->MediaPlayer1->setPosition(kSeconds * 1000 / 2);
        int expected = shownFrame();
        for (int i = 0; i < 60; ++i) {
            QElapsedTimer t;
            t.start();
            stepOnce();
            ms.push_back(t.nsecsElapsed() / 1e6);
            expected += direction;
            if (shownFrame() != expected) {
                ++wrong;
                expected = shownFrame();
            }
        }
    }
    report(state, ms);
    state.counters["wrong_frames"] = wrong;
    reportRendering(state, renderMsBefore, rendersBefore);
    if (qEnvironmentVariableIsSet("VIDEO_BENCH_TRACE")) {
        for (double v : ms)
            std::fprintf(stderr, "%.0f ", v);
        std::fprintf(stderr, "\n");
    }
}

void BM_StepForward(benchmark::State& state) {
    measureSteps(state, +1, [] { Form1->MediaPlayer1->Step(); });
}

void BM_StepBackward(benchmark::State& state) {
    measureSteps(state, -1, [] { Form1->MediaPlayer1->Step(); });
}

void BM_MpvFrameBackStep(benchmark::State& state) {
    measureSteps(state, -1, [] { device->frameBackStepNative(); });
}

// Spots deep in their keyframe intervals, each in an interval not visited just before.
const int kSpots[] = {290, 1110, 640, 1180, 230, 870, 550, 1020};

// The first Backward step after a seek, after `restMs` of the event loop running with no command.
template <typename StepOnce>
void measureFirstStepBack(benchmark::State& state, int restMs, StepOnce stepOnce) {
    std::vector<double> ms;
    int wrong = 0;
    int failed = 0;
    ensureLoaded();
    Form1->MediaPlayer1->Frames = -1;
    for (auto _ : state) {
        for (const int spot : kSpots) {
            Form1->MediaPlayer1->setPosition(int(std::llround(spot * 1000.0 / kFps)));
            const int expected = shownFrame() - 1;
            pumpEvents(restMs);
            QElapsedTimer t;
            t.start();
            try {
                stepOnce();
            } catch (const AppError&) {
                ++failed;  // a wait ran out
            }
            ms.push_back(t.nsecsElapsed() / 1e6);
            if (shownFrame() != expected)
                ++wrong;
        }
    }
    report(state, ms);
    state.counters["wrong_frames"] = wrong;
    state.counters["timed_out"] = failed;
    if (qEnvironmentVariableIsSet("VIDEO_BENCH_TRACE")) {
        for (double v : ms)
            std::fprintf(stderr, "%.0f ", v);
        std::fprintf(stderr, "\n");
    }
}

void BM_FirstStepBackAtOnce(benchmark::State& state) {
    measureFirstStepBack(state, 0, [] { Form1->MediaPlayer1->Step(); });
}

void BM_FirstStepBackAfterRest(benchmark::State& state) {
    measureFirstStepBack(state, 1000, [] { Form1->MediaPlayer1->Step(); });
}

void BM_MpvFirstBackStepAtOnce(benchmark::State& state) {
    measureFirstStepBack(state, 0, [] { device->frameBackStepNative(); });
}

void BM_Play30s(benchmark::State& state) {
    ensureLoaded();
    for (auto _ : state) {
        Form1->MediaPlayer1->setPosition(0);
        const qint64 dropped = device->droppedFrames();
        const qint64 delayed = device->delayedFrames();
        const quint64 rendered = device->framesRendered();
        const double renderMsBefore = device->renderMsTotal();
        const quint64 rendersBefore = device->renderCount();
        Form1->MediaPlayer1->Play();
        QElapsedTimer t;
        t.start();
        pumpEvents(30000);
        Form1->MediaPlayer1->Stop();
        const double seconds = t.elapsed() / 1000.0;
        state.counters["dropped"] = double(device->droppedFrames() - dropped);
        state.counters["delayed"] = double(device->delayedFrames() - delayed);
        state.counters["shown"] = double(device->framesRendered() - rendered);
        state.counters["expected"] = std::floor(seconds * kFps);
        reportRendering(state, renderMsBefore, rendersBefore, "render_and_wait_mean_ms");
    }
}

void BM_PlaySpeed(benchmark::State& state) {
    ensureLoaded();
    const int index = int(state.range(0));
    for (auto _ : state) {
        Form1->setPlaySpeed(index);
        Form1->MediaPlayer1->setPosition(0);
        const qint64 dropped = device->droppedFrames();
        Form1->MediaPlayer1->Play();
        QElapsedTimer t;
        t.start();
        pumpEvents(2000);
        const qint32 played = Form1->MediaPlayer1->Position();
        const double seconds = t.elapsed() / 1000.0;
        Form1->MediaPlayer1->Stop();
        state.counters["speed"] = play_speed::kSpeeds[index].factor;
        state.counters["video_s_per_s"] = played / 1000.0 / seconds;
        state.counters["dropped"] = double(device->droppedFrames() - dropped);
    }
    Form1->setPlaySpeed(play_speed::kNormal);
}

// The 10-second video and the same stream 720 times over (2 hours), in `extension`'s container.
QStringList makeShortAndLongVideos(const QString& extension) {
    const QString folder = QStringLiteral(CUEMARK_VIDEO_FIXTURES);
    const QString shortFile = folder + QStringLiteral("/bench_10s_180p.") + extension;
    const QString longFile = folder + QStringLiteral("/bench_2h_180p.") + extension;
    const auto ffmpeg = [](const QStringList& args) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
        return process.waitForFinished(-1) && process.exitCode() == 0;
    };
    if (!QFile::exists(shortFile)) {
        const QString part = folder + QStringLiteral("/making_10s_180p.") + extension;
        const QString barcode = QStringLiteral("color=c=black:s=160x9:r=30:d=10,format=gray,"
                                               "geq=lum='if(bitand(N\\,pow(2\\,floor(X*10/W)))\\,235\\,16)',"
                                               "scale=320:18:flags=neighbor,setsar=1");
        if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=10", "-f", "lavfi", "-i", barcode,
                     "-filter_complex", "[0:v][1:v]overlay=0:0,format=yuv420p[v]", "-map", "[v]", "-c:v", "libx264",
                     "-preset", "ultrafast", "-g", "300", part}) ||
            !QFile::rename(part, shortFile))
            return {};
    }
    if (!QFile::exists(longFile)) {
        const QString list = folder + QStringLiteral("/bench_2h_list.txt");
        QFile listFile(list);
        if (!listFile.open(QIODevice::WriteOnly))
            return {};
        for (int i = 0; i < 720; ++i)
            listFile.write(QStringLiteral("file '%1'\n").arg(shortFile).toUtf8());
        listFile.close();
        const QString part = folder + QStringLiteral("/making_2h_180p.") + extension;
        std::fprintf(stderr, "making %s ...\n", qPrintable(longFile));
        if (!ffmpeg({"-f", "concat", "-safe", "0", "-i", list, "-c", "copy", part}) || !QFile::rename(part, longFile))
            return {};
    }
    return {shortFile, longFile};
}

void BM_LoadShortAndLong(benchmark::State& state, const QString& extension) {
    const QStringList files = makeShortAndLongVideos(extension);
    if (files.size() != 2) {
        state.SkipWithError("could not make the videos");
        return;
    }
    std::vector<double> load[2], counted[2];
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            for (int which = 0; which < 2; ++which) {
                Form1->Edit1->setText(files[which]);
                QElapsedTimer t;
                t.start();
                Form1->MFLoadFileClick();
                load[which].push_back(t.nsecsElapsed() / 1e6);
                // Until the frame label is final (at once where the index has the count).
                while (device->countingFrames())
                    pumpEvents(5);
                counted[which].push_back(t.nsecsElapsed() / 1e6);
            }
        }
    }
    state.counters["short_median_ms"] = percentile(load[0], 0.5);
    state.counters["long_median_ms"] = percentile(load[1], 0.5);
    state.counters["long_vs_short"] = percentile(load[1], 0.5) / percentile(load[0], 0.5);
    state.counters["long_max_ms"] = *std::max_element(load[1].begin(), load[1].end());
    state.counters["short_counted_ms"] = percentile(counted[0], 0.5);
    state.counters["long_counted_ms"] = percentile(counted[1], 0.5);
    state.counters["long_frames"] = Form1->LenFr;
}

// A valid 8K video: the load until its first picture, and Zoom > Reset with its refresh tick.
void BM_Load8kAndZoom(benchmark::State& state) {
    const QString file = video_fixtures::shared(video_fixtures::Kind::Uhd8k);
    std::vector<double> load, zoom;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            Form1->Edit1->setText(file);
            QElapsedTimer t;
            t.start();
            Form1->MFLoadFileClick();
            emit Form1->Timer1->tick();
            load.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            Form1->ZoomChange(100);
            emit Form1->Timer1->tick();
            zoom.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    report(state, load);
    state.counters["zoom_median_ms"] = percentile(zoom, 0.5);
    state.counters["zoom_max_ms"] = *std::max_element(zoom.begin(), zoom.end());
}

// ---- Responsiveness: how long an action keeps the picture waiting and the window from answering

constexpr int kResponseBoundMs = 60000;  // the bench's own wait for an action's picture
constexpr int kAfterReturnMs = 10000;    // a picture that has not come this long after the action
                                         // returned is taken as the wrong one
constexpr int kTickMs = 5;
constexpr int kResponseRepetitions = 3;
constexpr int kBusyBurners = 2;

QString reportedError;  // what the error box was last asked to show

// The frame the panel should show: its number, or any frame after it (a play that started).
struct ExpectedFrame {
    int frame = 0;
    bool orLater = false;
    bool matches(int shown) const {
        if (shown < 0)
            return false;
        // The barcode holds 10 bits: frame numbers repeat every 1024 frames.
        return orLater ? shown > (frame & 1023) : shown == (frame & 1023);
    }
    QString text() const { return QStringLiteral("%1%2").arg(frame & 1023).arg(orLater ? " or later" : ""); }
};

struct Response {
    enum class End { Shown, NoEnd, WrongFrame, Failed };
    End end = End::NoEnd;
    double pictureMs = 0;   // from the action's start until the expected frame was on the panel
    double noAnswerMs = 0;  // the longest time the UI thread ran no event meanwhile
    QString error;          // why a failed run failed
    bool measured = false;  // the action ran (its setup did not fail)
};

// Runs one action and watches it: a timer ticks every 5 ms on the UI thread, so the longest gap
// between its ticks (and from the action's start to the first, and from the last to the end) is
// the longest time the window could not have answered. The panel's frame is read at each tick,
// at each paint of the panel (a picture painted inside a long command counts when painted) and
// when the action returns; the watch ends once the action has returned and the expected frame
// has been seen, and at least `observeMs` after the start.
class ResponseWatch : public QObject {
public:
    // The watch ends when the action returns, with whatever frame is shown then: for an
    // action that nothing is to wait for beyond the program's own waits.
    void endAtReturn() { endAtReturn_ = true; }

    Response run(const std::function<void()>& action, ExpectedFrame expected, int observeMs = 0) {
        expected_ = expected;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(kTickMs);
        connect(&ticker, &QTimer::timeout, this, [this] { answered(); });
        Form2->Panel1->installEventFilter(this);
        reportedError.clear();
        ticker.start();
        clock_.start();
        lastAnswerNs_ = 0;
        longestNs_ = 0;
        seenNs_ = -1;
        try {
            action();
        } catch (const AppError& error) {
            reportedError = error.message();
        }
        answered();  // the event loop has the thread again
        const qint64 returnedNs = lastAnswerNs_;
        Response response;
        response.measured = true;
        for (;;) {
            const qint64 now = clock_.nsecsElapsed();
            if (endAtReturn_) {
                response.end = seenNs_ >= 0              ? Response::End::Shown
                               : reportedError.isEmpty() ? Response::End::WrongFrame
                                                         : Response::End::Failed;
                break;
            }
            if (seenNs_ >= 0 && now >= qint64(observeMs) * 1000000) {
                response.end = seenNs_ <= qint64(kResponseBoundMs) * 1000000 ? Response::End::Shown
                                                                               : Response::End::NoEnd;
                break;
            }
            if (now >= qint64(kResponseBoundMs) * 1000000) {
                response.end = Response::End::NoEnd;
                break;
            }
            if (seenNs_ < 0 && !reportedError.isEmpty() && now - returnedNs > 1000000000) {
                response.end = Response::End::Failed;
                break;
            }
            if (seenNs_ < 0 && now - returnedNs > qint64(kAfterReturnMs) * 1000000) {
                response.end = Response::End::WrongFrame;
                break;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        answered();
        ticker.stop();
        Form2->Panel1->removeEventFilter(this);
        response.pictureMs = seenNs_ >= 0 ? seenNs_ / 1e6 : clock_.nsecsElapsed() / 1e6;
        response.noAnswerMs = longestNs_ / 1e6;
        if (response.end == Response::End::WrongFrame)
            std::fprintf(stderr, "WRONG FRAME: the panel shows frame %d, expected %s\n", shownFrame(),
                         qPrintable(expected.text()));
        if (response.end == Response::End::Failed) {
            response.error = reportedError;
            std::fprintf(stderr, "FAILED: %s\n", qPrintable(reportedError));
        }
        if (qEnvironmentVariableIsSet("VIDEO_BENCH_TRACE"))
            std::fprintf(stderr, "returned %.0f ms, picture %.0f ms, no answer %.0f ms\n", returnedNs / 1e6,
                         response.pictureMs, response.noAnswerMs);
        return response;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            look();
        return QObject::eventFilter(watched, event);
    }

private:
    void answered() {
        const qint64 now = clock_.nsecsElapsed();
        longestNs_ = std::max(longestNs_, now - lastAnswerNs_);
        lastAnswerNs_ = now;
        look();
    }
    void look() {
        if (seenNs_ < 0 && expected_.matches(shownFrame()))
            seenNs_ = clock_.nsecsElapsed();
    }

    ExpectedFrame expected_;
    bool endAtReturn_ = false;
    QElapsedTimer clock_;
    qint64 lastAnswerNs_ = 0;
    qint64 longestNs_ = 0;
    qint64 seenNs_ = -1;
};

// One row of the table: the program's action and mpv's own, each quiet and busy.
struct ResponseRow {
    std::string action;
    bool hasMpv = false;
    // The picture times as p50 and p95 of all figures (a row that pools many steps a run), in
    // place of median and worst.
    bool percentiles = false;
    std::vector<Response> app[2];  // [0] quiet, [1] busy
    std::vector<Response> mpv[2];
};
std::vector<ResponseRow> responseTable;

QString medianAndWorst(std::vector<double> ms) {
    if (ms.empty())
        return QStringLiteral("-");
    return QStringLiteral("%1 (%2)").arg(percentile(ms, 0.5), 0, 'f', 0).arg(*std::max_element(ms.begin(), ms.end()), 0, 'f', 0);
}

QString p50AndP95(const std::vector<double>& ms) {
    if (ms.empty())
        return QStringLiteral("-");
    return QStringLiteral("p50 %1, p95 %2 (%3)")
        .arg(percentile(ms, 0.5), 0, 'f', 0)
        .arg(percentile(ms, 0.95), 0, 'f', 0)
        .arg(*std::max_element(ms.begin(), ms.end()), 0, 'f', 0);
}

// The picture times, with every run that did not end with the expected frame named.
QString pictureCell(const std::vector<Response>& runs, bool percentiles = false) {
    if (runs.empty())
        return QStringLiteral("-");
    std::vector<double> shown;
    int noEnd = 0, wrong = 0, failed = 0;
    for (const Response& r : runs) {
        switch (r.end) {
        case Response::End::Shown: shown.push_back(r.pictureMs); break;
        case Response::End::NoEnd: ++noEnd; break;
        case Response::End::WrongFrame: ++wrong; break;
        case Response::End::Failed: ++failed; break;
        }
    }
    QStringList parts;
    if (!shown.empty())
        parts << (percentiles ? p50AndP95(shown) : medianAndWorst(shown));
    const int n = int(runs.size());
    if (noEnd)
        parts << QStringLiteral("%1 of %2 no end within %3 s").arg(noEnd).arg(n).arg(kResponseBoundMs / 1000);
    if (wrong)
        parts << QStringLiteral("%1 of %2 WRONG FRAME").arg(wrong).arg(n);
    if (failed)
        parts << QStringLiteral("%1 of %2 failed").arg(failed).arg(n);
    return parts.join(QStringLiteral(", "));
}

QString noAnswerCell(const std::vector<Response>& runs) {
    std::vector<double> ms;
    for (const Response& r : runs)
        if (r.measured)
            ms.push_back(r.noAnswerMs);
    return medianAndWorst(ms);
}

void printResponseTable() {
    if (responseTable.empty())
        return;
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadAverage = load.open(QIODevice::ReadOnly) ? load.readLine().trimmed() : QByteArray("?");
    std::printf("\nResponsiveness, ms: median (worst) of %d runs (p50, p95 (worst) where a row pools the steps of "
                "its runs), quiet / beside %d CPU-burning processes (load average at the end: %s)\n\n",
                kResponseRepetitions, kBusyBurners, loadAverage.constData());
    std::printf("| action | picture after (quiet / busy) | no answer for (quiet / busy) | mpv's own (quiet / busy) |\n");
    std::printf("|---|---|---|---|\n");
    for (const ResponseRow& row : responseTable) {
        const bool p = row.percentiles;
        const QString mpv =
            row.hasMpv ? pictureCell(row.mpv[0], p) + " / " + pictureCell(row.mpv[1], p) : QStringLiteral("-");
        std::printf("| %s | %s / %s | %s / %s | %s |\n", row.action.c_str(), qPrintable(pictureCell(row.app[0], p)),
                    qPrintable(pictureCell(row.app[1], p)), qPrintable(noAnswerCell(row.app[0])),
                    qPrintable(noAnswerCell(row.app[1])), qPrintable(mpv));
    }
    // Why the failed runs failed, once per row and reason.
    for (const ResponseRow& row : responseTable) {
        std::map<QString, int> reasons;
        for (const auto* runs : {&row.app[0], &row.app[1], &row.mpv[0], &row.mpv[1]})
            for (const Response& r : *runs)
                if (r.end == Response::End::Failed)
                    ++reasons[(runs == &row.mpv[0] || runs == &row.mpv[1] ? QStringLiteral("mpv's own: ") : QString()) +
                              r.error];
        for (const auto& [reason, count] : reasons)
            std::printf("\n%s: %d failed: %s", row.action.c_str(), count, qPrintable(reason));
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The program's windows on the (offscreen) screen, so that a picture handed to the panel is
// painted as it is for a user.
void showWindows() {
    if (!Form1->isVisible())
        Form1->show();
}

// Loads `file` afresh (nothing kept from an earlier run) and lets the one-shot refresh step
// and what it sets off settle.
void loadAfresh(const QString& file) {
    Form1->Edit1->setText(file);
    Form1->MFLoadFileClick();
    emit Form1->Timer1->tick();
    pumpEvents(300);
}

// The setup before an action: returns the frame the action is expected to show.
using ResponseSetup = std::function<ExpectedFrame()>;

// Jumps with the bar, as a user's drag to `seconds` does; says so loudly when the jump does not
// show its frame.
void jumpWithBar(int seconds) {
    Form1->TrackBar1->setValue(seconds);
    const int expected = int(seconds * kFps);
    if (shownFrame() != (expected & 1023))
        std::fprintf(stderr, "WRONG FRAME: after the jump to %d s the panel shows frame %d, expected %d\n", seconds,
                     shownFrame(), expected & 1023);
}

// Ends whatever the action left running (a play, a stepping).
void bringToRest() {
    if (Form1->Playing)
        Form1->ButtonPLAYClick();
    if (Form1->Step)
        Form1->ButtonBackwardClick();
    pumpEvents(100);
}

// How a row brings its file in before the setup, the program's runs and mpv's each: a load that
// has settled (loadAfresh) where none is given.
struct ResponseLoad {
    std::function<void(const QString&)> app;
    std::function<void(const QString&)> mpv;
};

// Runs each action kResponseRepetitions times quiet, then as many times beside kBusyBurners
// CPU-burning processes; mpv's own action, where given, after each run of the program's.
void measureResponse(benchmark::State& state, const std::string& actionName, const QString& file,
                     const ResponseSetup& setup, const std::function<void()>& action, int observeMs,
                     const std::function<void()>& mpvAction, const ResponseLoad& load = {}) {
    if (file.isEmpty()) {
        state.SkipWithError("could not make the video");
        return;
    }
    showWindows();
    ResponseRow row;
    row.action = actionName;
    row.hasMpv = bool(mpvAction);
    // mpv's own step is waited for up to the bench's bound, the program's with its own bounds.
    // A run whose setup fails counts as failed, and the row goes on with the next run.
    const auto once = [&](const std::function<void()>& act, int commandTimeoutMs,
                          const std::function<void(const QString&)>& bringIn) {
        Response response;
        try {
            if (bringIn)
                bringIn(file);
            else
                loadAfresh(file);
            const ExpectedFrame expected = setup();
            device->setCommandTimeoutMs(commandTimeoutMs);
            ResponseWatch watch;
            response = watch.run(act, expected, observeMs);
        } catch (const AppError& error) {
            response.end = Response::End::Failed;
            response.error = QStringLiteral("before the action: ") + error.message();
            std::fprintf(stderr, "FAILED %s\n", qPrintable(response.error));
        }
        device->setCommandTimeoutMs(MpvDevice::kCommandTimeoutMs);
        try {
            bringToRest();
        } catch (const AppError& error) {
            std::fprintf(stderr, "error while stopping: %s\n", qPrintable(error.message()));
        }
        return response;
    };
    for (auto _ : state) {
        for (int busy = 0; busy < 2; ++busy) {
            media_test::CpuBurners burners(busy ? kBusyBurners : 0);
            for (int i = 0; i < kResponseRepetitions; ++i) {
                row.app[busy].push_back(once(action, MpvDevice::kCommandTimeoutMs, load.app));
                if (mpvAction)
                    row.mpv[busy].push_back(once(mpvAction, kResponseBoundMs, load.mpv));
            }
        }
    }
    // Picture times of the runs that showed the frame; no-answer times of every run that ran.
    const auto median = [](const std::vector<Response>& runs, double Response::*figure) {
        std::vector<double> ms;
        for (const Response& r : runs)
            if (figure == &Response::noAnswerMs ? r.measured : r.end == Response::End::Shown)
                ms.push_back(r.*figure);
        return ms.empty() ? 0.0 : percentile(ms, 0.5);
    };
    int notShown = 0;
    for (const auto* runs : {&row.app[0], &row.app[1], &row.mpv[0], &row.mpv[1]})
        notShown += int(std::count_if(runs->begin(), runs->end(),
                                      [](const Response& r) { return r.end != Response::End::Shown; }));
    state.counters["picture_quiet_ms"] = median(row.app[0], &Response::pictureMs);
    state.counters["picture_busy_ms"] = median(row.app[1], &Response::pictureMs);
    state.counters["no_answer_quiet_ms"] = median(row.app[0], &Response::noAnswerMs);
    state.counters["no_answer_busy_ms"] = median(row.app[1], &Response::noAnswerMs);
    if (mpvAction) {
        state.counters["mpv_quiet_ms"] = median(row.mpv[0], &Response::pictureMs);
        state.counters["mpv_busy_ms"] = median(row.mpv[1], &Response::pictureMs);
    }
    state.counters["not_shown"] = notShown;
    responseTable.push_back(std::move(row));
}

QString longVideo(int gop) {
    const QString name = gop >= 100000 ? QStringLiteral("bench_1080p_60s_one_keyframe.mp4")
                                       : QStringLiteral("bench_1080p_60s_gop%1.mp4").arg(gop);
    return makeBenchVideo(name, 60, gop);
}

// Play 2 s from the start, Stop, and one frame back at once (the video window's Left key).
void BM_RespondLeftAfterPlay(benchmark::State& state) {
    const ResponseSetup playAndStop = [] {
        Form1->ButtonPLAYClick();
        pumpEvents(2000);
        Form1->ButtonPLAYClick();
        return ExpectedFrame{shownFrame() - 1};
    };
    measureResponse(state, "play 2 s, Stop, Left", longVideo(300), playAndStop, [] { Form1->StepOneFrame(-1); }, 0,
                    [] { device->frameBackStepNative(); });
}

// The Play button on the file just loaded, until the play's first new frame and at least 500 ms.
void BM_RespondPlayStart(benchmark::State& state) {
    measureResponse(state, "Play on the loaded file", longVideo(300), [] { return ExpectedFrame{shownFrame(), true}; },
                    [] { Form1->ButtonPLAYClick(); }, 500, {});
}

// A jump with the bar and, at once, one frame back (Left), timed from the jump.
void BM_RespondBarThenLeft(benchmark::State& state, int gop, int seconds) {
    const int target = int(seconds * kFps) - 1;
    measureResponse(
        state, QStringLiteral("bar to %1 s, Left at once (keyframes %2 s apart)").arg(seconds).arg(gop / kFps).toStdString(),
        longVideo(gop), [target] { return ExpectedFrame{target}; },
        [seconds] {
            jumpWithBar(seconds);
            Form1->StepOneFrame(-1);
        },
        0,
        [seconds] {
            jumpWithBar(seconds);
            device->frameBackStepNative();
        });
}

// The Backward button and its first step (one tick of the step timer, given at once).
void pressBackward() {
    Form1->ButtonBackwardClick();
    emit Form1->Timer1->tick();
}

// A jump with the bar and, at once, the Backward button, timed from the jump.
void BM_RespondBarThenBackward(benchmark::State& state, int gop, int seconds) {
    const int target = int(seconds * kFps) - 1;
    measureResponse(
        state, QStringLiteral("bar to %1 s, Backward at once (keyframes %2 s apart)").arg(seconds).arg(gop / kFps).toStdString(),
        longVideo(gop), [target] { return ExpectedFrame{target}; },
        [seconds] {
            jumpWithBar(seconds);
            pressBackward();
        },
        0,
        [seconds] {
            jumpWithBar(seconds);
            device->frameBackStepNative();
        });
}

// Backward at 55 s of a file whose only keyframe is its first. The jump there (mpv decodes the
// 55 s) is part of the setup, waited for up to the bench's bound; Backward is pressed at once.
void BM_RespondBackwardOneKeyframe(benchmark::State& state) {
    constexpr int kSecondsIn = 55;
    const ResponseSetup jumpNearEnd = [] {
        device->setCommandTimeoutMs(kResponseBoundMs);
        jumpWithBar(kSecondsIn);
        device->setCommandTimeoutMs(MpvDevice::kCommandTimeoutMs);
        return ExpectedFrame{int(kSecondsIn * kFps) - 1};
    };
    measureResponse(state, "Backward at 55 s (one keyframe, at the start)", longVideo(100000), jumpNearEnd,
                    pressBackward, 0, [] { device->frameBackStepNative(); });
}

// Loads the file through the main window and returns as soon as the load does: the refresh
// it arms has not run yet.
void loadWithoutSettling(const QString& file) {
    Form1->Edit1->setText(file);
    Form1->MFLoadFileClick();
}

// Play right after a fresh load, until the play's first new frame (and at least 500 ms); beside
// it the device opened afresh by itself and played at once, drawing at the size the program's
// load drew at.
void BM_RespondPlayAfterFreshLoad(benchmark::State& state) {
    // The device opened by itself shows its first picture when mpv has drawn it, maybe only
    // after the play has begun; a frame past the first must not be there before the play.
    const ResponseSetup onFirstFrame = [] {
        if (shownFrame() > 0)
            std::fprintf(stderr, "WRONG FRAME: after the load the panel shows frame %d, expected 0\n", shownFrame());
        return ExpectedFrame{0, true};
    };
    ResponseLoad load;
    load.app = loadWithoutSettling;
    load.mpv = [](const QString& file) {
        const QSize shown = Form2->Panel1->pictureRect().size();
        device->open(file);
        if (!shown.isEmpty())
            device->setPictureSize(shown);
    };
    measureResponse(state, "Play right after a fresh load (keyframes 10 s apart)", longVideo(300), onFirstFrame,
                    [] { Form1->ButtonPLAYClick(); }, 500, [] { device->play(); }, load);
}

// ---- Responsiveness rows of several timed actions a run

// One run of a series: actions timed one after another on the file loaded once, each filed
// under the row of its label (rows in the order their labels first come).
class SeriesRun {
public:
    SeriesRun(std::vector<ResponseRow>& rows, bool mpvSide, int busy) : rows_(rows), mpvSide_(mpvSide), busy_(busy) {}

    int busy() const { return busy_; }
    // Files a figure under a row; `percentiles` marks the row as one pooling many steps a run.
    void file(const std::string& label, const Response& response, bool percentiles = false) {
        ResponseRow& row = rowOf(label);
        row.percentiles = row.percentiles || percentiles;
        (mpvSide_ ? row.mpv : row.app)[busy_].push_back(response);
    }

private:
    ResponseRow& rowOf(const std::string& label) {
        for (ResponseRow& row : rows_)
            if (row.action == label) {
                row.hasMpv = row.hasMpv || mpvSide_;
                return row;
            }
        ResponseRow row;
        row.action = label;
        row.hasMpv = mpvSide_;
        rows_.push_back(std::move(row));
        return rows_.back();
    }

    std::vector<ResponseRow>& rows_;
    bool mpvSide_;
    int busy_;
};

using SeriesBody = std::function<void(SeriesRun&)>;

// Times the action as the rows of one action do. The commands it sends wait up to
// `commandTimeoutMs` (mpv's own steps get the bench's bound, the program's its own).
Response timed(const std::function<void()>& action, ExpectedFrame expected,
               int commandTimeoutMs = MpvDevice::kCommandTimeoutMs) {
    device->setCommandTimeoutMs(commandTimeoutMs);
    ResponseWatch watch;
    const Response response = watch.run(action, expected);
    device->setCommandTimeoutMs(MpvDevice::kCommandTimeoutMs);
    return response;
}

// Runs the program's series, then mpv's (where given), kResponseRepetitions times quiet and as
// many beside kBusyBurners CPU-burning processes, each on the file loaded afresh; the rows go
// to the table. A run cut short by an error outside its timed actions is filed as failed under
// "<name>: runs cut short".
void measureSeries(benchmark::State& state, const std::string& name, const QString& file, const SeriesBody& app,
                   const SeriesBody& mpv) {
    if (file.isEmpty()) {
        state.SkipWithError("could not make the video");
        return;
    }
    showWindows();
    std::vector<ResponseRow> rows;
    for (auto _ : state) {
        for (int busy = 0; busy < 2; ++busy) {
            media_test::CpuBurners burners(busy ? kBusyBurners : 0);
            for (int i = 0; i < kResponseRepetitions; ++i) {
                for (const SeriesBody* body : {&app, &mpv}) {
                    if (!*body)
                        continue;
                    SeriesRun run(rows, body == &mpv, busy);
                    try {
                        loadAfresh(file);
                        (*body)(run);
                    } catch (const AppError& error) {
                        Response cut;
                        cut.end = Response::End::Failed;
                        cut.error = error.message();
                        run.file(name + ": runs cut short", cut);
                        std::fprintf(stderr, "FAILED %s: %s\n", name.c_str(), qPrintable(error.message()));
                    }
                    device->setCommandTimeoutMs(MpvDevice::kCommandTimeoutMs);
                    try {
                        bringToRest();
                    } catch (const AppError& error) {
                        std::fprintf(stderr, "error while stopping: %s\n", qPrintable(error.message()));
                    }
                }
            }
        }
    }
    int notShown = 0;
    for (const ResponseRow& row : rows)
        for (const auto* runs : {&row.app[0], &row.app[1], &row.mpv[0], &row.mpv[1]})
            notShown += int(std::count_if(runs->begin(), runs->end(),
                                          [](const Response& r) { return r.end != Response::End::Shown; }));
    state.counters["not_shown"] = notShown;
    for (ResponseRow& row : rows)
        responseTable.push_back(std::move(row));
}

// The p-th percentile of the picture times of the steps a row of the table pools (0 where it
// has none), for the benchmark's own counters.
double pooledPercentile(const std::string& label, bool busy, double p) {
    std::vector<double> ms;
    for (const ResponseRow& row : responseTable)
        if (row.action == label)
            for (const Response& r : row.app[busy])
                if (r.end == Response::End::Shown)
                    ms.push_back(r.pictureMs);
    return ms.empty() ? 0.0 : percentile(ms, p);
}

// A jump with the bar that only the program waits for: watched until it returns, with the
// frame shown then.
Response jumpAsTheProgramWaits(int seconds) {
    ResponseWatch watch;
    watch.endAtReturn();
    return watch.run([seconds] { Form1->TrackBar1->setValue(seconds); }, ExpectedFrame{int(seconds * kFps)});
}

// In a file whose only keyframe is its first: jumps to 55, 50, 45, 40 and 35 s, each followed at
// once by one step back (Left), and a jump to 5 s right after the last step. mpv's own takes
// its frame-back-step at the same spots.
void BM_RespondBackwardOneKeyframeSeries(benchmark::State& state) {
    static constexpr int kSpots[] = {55, 50, 45, 40, 35};
    static constexpr int kJumpAfter = 5;
    const std::string prefix = "one keyframe, jumps to 55, 50 ... 35 s: ";
    const auto series = [prefix](const std::function<void()>& stepBack, int stepTimeoutMs) {
        return [=](SeriesRun& run) {
            std::vector<Response> backs;
            for (const int spot : kSpots) {
                const Response jump = jumpAsTheProgramWaits(spot);
                run.file(prefix + "the jumps (until they returned, not waited for beyond that)", jump);
                Response back = timed(stepBack, ExpectedFrame{int(spot * kFps) - 1}, stepTimeoutMs);
                // A step from where a failed jump left the video (its seek maybe still under way)
                // says nothing of the step itself: its row says why.
                if (jump.end != Response::End::Shown && back.end != Response::End::Shown) {
                    back.end = Response::End::Failed;
                    back.error = QStringLiteral("the jump before it did not show its frame") +
                                 (jump.error.isEmpty() ? QString() : QStringLiteral(" (") + jump.error + ")");
                }
                backs.push_back(back);
                run.file(prefix + QStringLiteral("Backward at %1 s").arg(spot).toStdString(), back);
            }
            for (const Response& back : backs)
                run.file(prefix + "Backward, all 5 spots", back);
            run.file(prefix + QStringLiteral("bar to %1 s right after the last Backward").arg(kJumpAfter).toStdString(),
                     timed([] { Form1->TrackBar1->setValue(kJumpAfter); }, ExpectedFrame{int(kJumpAfter * kFps)}));
        };
    };
    measureSeries(state, "respond_backward_one_keyframe_series", longVideo(100000),
                  series([] { Form1->StepOneFrame(-1); }, MpvDevice::kCommandTimeoutMs),
                  series([] { device->frameBackStepNative(); }, kResponseBoundMs));
}

// At 30 s of the file with keyframes 10 s apart (a keyframe: the steps back go into the
// interval before), 20 steps back and then 20 on; and after a fresh load, a play of 2 s from
// there, Stop, and 20 steps back. mpv's own steps back with its frame-back-step and on with its
// frame-step (the device's forward step, which is mpv's while no kept frame is shown).
void BM_RespondForwardAfterBackward(benchmark::State& state) {
    constexpr int kMiddle = 30;
    constexpr int kSteps = 20;
    const std::string prefix = "keyframes 10 s apart, at 30 s: ";
    const std::string forwardNext = prefix + "Forward after 20 Backward, the next 19";
    const std::string backwardAfterStop = prefix + "Backward after Stop (a play of 2 s), 20 steps";
    const QString file = longVideo(300);
    const auto series = [=](const std::function<void()>& back, const std::function<void()>& on, int timeoutMs) {
        return [=](SeriesRun& run) {
            jumpWithBar(kMiddle);
            for (int i = 0; i < kSteps; ++i) {
                const Response step = timed(back, ExpectedFrame{shownFrame() - 1}, timeoutMs);
                run.file(prefix + (i == 0 ? "Backward right after the jump, the first" : "Backward, the next 19"), step,
                         i > 0);
            }
            for (int i = 0; i < kSteps; ++i) {
                const Response step = timed(on, ExpectedFrame{shownFrame() + 1}, timeoutMs);
                run.file(i == 0 ? prefix + "Forward after 20 Backward, the first" : forwardNext, step, i > 0);
            }
            loadAfresh(file);
            jumpWithBar(kMiddle);
            Form1->ButtonPLAYClick();
            pumpEvents(2000);
            Form1->ButtonPLAYClick();
            for (int i = 0; i < kSteps; ++i)
                run.file(backwardAfterStop, timed(back, ExpectedFrame{shownFrame() - 1}, timeoutMs), true);
        };
    };
    measureSeries(state, "respond_forward_after_backward", file,
                  series([] { Form1->StepOneFrame(-1); }, [] { Form1->StepOneFrame(+1); },
                         MpvDevice::kCommandTimeoutMs),
                  series([] { device->frameBackStepNative(); }, [] { device->stepFrames(+1); }, kResponseBoundMs));
    for (const bool busy : {false, true}) {
        const std::string side = busy ? "_busy" : "_quiet";
        state.counters["forward_next_p50" + side + "_ms"] = pooledPercentile(forwardNext, busy, 0.5);
        state.counters["forward_next_p95" + side + "_ms"] = pooledPercentile(forwardNext, busy, 0.95);
        state.counters["backward_after_stop_p95" + side + "_ms"] = pooledPercentile(backwardAfterStop, busy, 0.95);
    }
}

// ---- Input at a machine's speed

// A click on the bar at `seconds`, with the button the style sets the bar's position with
// straight away (the middle one in Fusion); in a style without one, a drag of the handle there.
void clickBarAt(int seconds) {
    TrackBar* bar = Form1->TrackBar1;
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderValue = bar->value();
    option.tickPosition = bar->tickPosition();
    const auto handleAt = [&](int value) {
        option.sliderPosition = value;
        return bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar).center();
    };
    const QPoint target = handleAt(seconds);
    const auto absolute =
        Qt::MouseButtons::fromInt(bar->style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons, &option, bar));
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
        if (absolute & button) {
            QTest::mouseClick(bar, button, {}, target);
            return;
        }
    }
    QTest::mousePress(bar, Qt::LeftButton, {}, handleAt(bar->sliderPosition()));
    QTest::mouseMove(bar, target);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, target);
}

// A click into the middle of the picture, and the Left key there (the click gave the picture
// the keyboard; the key goes on to the video window).
void clickIntoPicture() { QTest::mouseClick(Form2->Panel1, Qt::LeftButton, {}, Form2->Panel1->rect().center()); }
void pressLeft() { QTest::keyClick(Form2->Panel1, Qt::Key_Left); }

// The frame number the barcode `shown` stands for, nearest to `near` (the barcode repeats
// every 1024 frames); negative where none could be read.
int frameNear(int shown, int near) {
    if (shown < 0)
        return shown;
    const int offset = ((shown - near) % 1024 + 1024 + 512) % 1024 - 512;
    return near + offset;
}

// Runs the event loop until the program is at rest (no refresh armed, its timer off, the same
// frame on the panel for 500 ms; at most 10 s) and returns that frame.
int frameAtRest() {
    QElapsedTimer total, steady;
    total.start();
    steady.start();
    int frame = shownFrame();
    while (total.elapsed() < 10000) {
        pumpEvents(20);
        const int now = shownFrame();
        if (now != frame || Form1->OneTime || Form1->Timer1->enabled()) {
            frame = now;
            steady.restart();
        } else if (steady.elapsed() >= 500) {
            break;
        }
    }
    return frame;
}

// Where each way of giving the same input ended, a run after another, quiet and busy.
struct EndFrames {
    std::string input;
    std::vector<int> frames[2];  // [0] quiet, [1] busy
};
std::vector<EndFrames> endFrames;

// How many runs ended on the same (readable) frame both ways.
int runsOnTheSameFrame(const std::vector<int>& a, const std::vector<int>& b) {
    int same = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        same += a[i] == b[i] && a[i] >= 0;
    return same;
}

void printEndFrames() {
    if (endFrames.size() < 2)
        return;
    std::printf("\nWhere the same input ends, given back to back and 300 ms apart: the frame of each run, "
                "by the barcode\n\n");
    std::printf("| input | ended on (quiet runs) | ended on (busy runs) |\n|---|---|---|\n");
    const auto frameList = [](const std::vector<int>& frames) {
        QStringList list;
        for (const int f : frames)
            list << (f < 0 ? QStringLiteral("unreadable") : QString::number(f));
        return list.join(QStringLiteral(", "));
    };
    for (const EndFrames& way : endFrames)
        std::printf("| %s | %s | %s |\n", way.input.c_str(), qPrintable(frameList(way.frames[0])),
                    qPrintable(frameList(way.frames[1])));
    QString same[2];
    for (int busy = 0; busy < 2; ++busy) {
        const std::vector<int>& a = endFrames[0].frames[busy];
        const std::vector<int>& b = endFrames[1].frames[busy];
        same[busy] = QStringLiteral("%1 of %2 runs").arg(runsOnTheSameFrame(a, b)).arg(std::min(a.size(), b.size()));
    }
    std::printf("| both ways on the same frame | %s | %s |\n", qPrintable(same[0]), qPrintable(same[1]));
    std::fflush(stdout);
}

// A click on the bar at 40 s, a click into the picture and Left: given back to back, as the
// window system hands over input that came within a few milliseconds (each as soon as the
// program takes input again), and 300 ms apart; timed from the first until the frame before
// 40 s is shown, and where each ends at rest.
void BM_RespondMachineSpeedInput(benchmark::State& state) {
    constexpr int kBarSeconds = 40;
    constexpr int kApartMs = 300;
    const int expected = int(kBarSeconds * kFps) - 1;
    const std::string backToBack = "bar to 40 s, click into the picture, Left: back to back";
    const std::string apart = "bar to 40 s, click into the picture, Left: 300 ms apart";
    const QString file = longVideo(300);
    EndFrames ends[2];
    ends[0].input = backToBack;
    ends[1].input = apart;
    const auto given = [](int apartMs) {
        return [apartMs] {
            QElapsedTimer t;
            t.start();
            const std::function<void()> inputs[] = {[] { clickBarAt(kBarSeconds); }, clickIntoPicture, pressLeft};
            for (int i = 0; i < 3; ++i) {
                while (t.elapsed() < qint64(i) * apartMs)
                    pumpEvents(1);
                inputs[i]();
            }
        };
    };
    const SeriesBody body = [&](SeriesRun& run) {
        for (int way = 0; way < 2; ++way) {
            if (way > 0)
                loadAfresh(file);
            run.file(way == 0 ? backToBack : apart, timed(given(way == 0 ? 0 : kApartMs), ExpectedFrame{expected}));
            ends[way].frames[run.busy()].push_back(frameNear(frameAtRest(), expected));
        }
    };
    measureSeries(state, "respond_machine_speed_input", file, body, {});
    state.counters["same_frame_runs"] = runsOnTheSameFrame(ends[0].frames[0], ends[1].frames[0]) +
                                        runsOnTheSameFrame(ends[0].frames[1], ends[1].frames[1]);
    for (EndFrames& way : ends)
        endFrames.push_back(std::move(way));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CuemarkApplication app(argc, argv);
    videoFile = makeBenchVideo(QStringLiteral("bench_1080p_gop300.mp4"), kSeconds, 300);
    if (videoFile.isEmpty()) {
        std::fprintf(stderr, "could not make the video\n");
        return 1;
    }
    media_test::CpuBurners burners(qEnvironmentVariableIntValue("VIDEO_BENCH_BUSY"));
    std::fprintf(stderr, "%d CPU-burning processes beside the figures\n", burners.running());
    // An error goes to stderr, not into a message box that would wait for a click.
    struct ToStderr : error_box::Script {
        void asking(const QString& message) override {
            reportedError = message;
            std::fprintf(stderr, "error box: %s\n", qPrintable(message));
        }
    } errorsToStderr;
    auto owned = std::make_unique<MpvDevice>();
    device = owned.get();
    window_set::create({device, nullptr});

    benchmark::RegisterBenchmark("load_until_first_picture", BM_LoadUntilFirstPicture)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("step_forward", BM_StepForward)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("step_backward", BM_StepBackward)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("mpv_frame_back_step", BM_MpvFrameBackStep)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("first_step_back_at_once", BM_FirstStepBackAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("first_step_back_after_1s_rest", BM_FirstStepBackAfterRest)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("mpv_first_back_step_at_once", BM_MpvFirstBackStepAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("play_30s", BM_Play30s)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("play_speed", BM_PlaySpeed)->DenseRange(0, play_speed::kCount - 1)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load_10s_vs_2h_mp4", BM_LoadShortAndLong, QStringLiteral("mp4"))->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load_10s_vs_2h_mkv", BM_LoadShortAndLong, QStringLiteral("mkv"))->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load_8k_and_zoom", BM_Load8kAndZoom)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_left_after_play", BM_RespondLeftAfterPlay)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_play_start", BM_RespondPlayStart)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_bar_then_left_gop10s", BM_RespondBarThenLeft, 300, 45)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_bar_then_backward_gop10s", BM_RespondBarThenBackward, 300, 30)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_bar_then_left_gop2s", BM_RespondBarThenLeft, 60, 45)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_bar_then_backward_gop2s", BM_RespondBarThenBackward, 60, 30)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_backward_one_keyframe", BM_RespondBackwardOneKeyframe)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_play_after_fresh_load", BM_RespondPlayAfterFreshLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_backward_one_keyframe_series", BM_RespondBackwardOneKeyframeSeries)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_forward_after_backward", BM_RespondForwardAfterBackward)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("respond_machine_speed_input", BM_RespondMachineSpeedInput)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printResponseTable();
    printEndFrames();

    window_set::destroy();
    owned.reset();
    return 0;
}
