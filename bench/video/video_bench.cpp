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
// Each step is checked against the barcode of the frame it should show. VIDEO_BENCH_TRACE=1
// prints every step's time as well; VIDEO_BENCH_BUSY=n runs n CPU-burning processes beside the
// figures, for those of a busy machine.
#include "base/app_error.h"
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
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kFps = 30;
constexpr int kSeconds = 40;
MpvDevice* device = nullptr;
QString videoFile;

// A picture with detail everywhere (a moving test pattern) and the barcode in a strip on top.
QString makeBenchVideo() {
    const QString folder = QStringLiteral(CUEMARK_VIDEO_FIXTURES);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/bench_1080p_gop300.mp4");
    if (QFile::exists(path))
        return path;
    const QString part = folder + QStringLiteral("/making_bench_1080p.mp4");
    const QString barcode = QStringLiteral("color=c=black:s=160x9:r=30:d=%1,format=gray,"
                                           "geq=lum='if(bitand(N\\,pow(2\\,floor(X*10/W)))\\,235\\,16)',"
                                           "scale=1920:108:flags=neighbor,setsar=1")
                                .arg(kSeconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(kSeconds),
                  "-f", "lavfi", "-i", barcode, "-f", "lavfi", "-i", QStringLiteral("sine=f=440:r=44100:d=%1").arg(kSeconds),
                  "-filter_complex", "[0:v][1:v]overlay=0:0,format=yuv420p[v]", "-map", "[v]", "-map", "2:a",
                  "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "300", "-keyint_min", "300",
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CuemarkApplication app(argc, argv);
    videoFile = makeBenchVideo();
    if (videoFile.isEmpty()) {
        std::fprintf(stderr, "could not make the video\n");
        return 1;
    }
    media_test::CpuBurners burners(qEnvironmentVariableIntValue("VIDEO_BENCH_BUSY"));
    std::fprintf(stderr, "%d CPU-burning processes beside the figures\n", burners.running());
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    window_set::destroy();
    owned.reset();
    return 0;
}
