// The picture of a kept frame, 1920 x 1080 in and out: BackwardFrames::before() on a frame it
// keeps already, so that each iteration is the conversion a Backward step waits for. One row for
// each way the colours are moved:
//   bt709     tagged BT.709 H.264: the YUV to RGB conversion alone
//   pal       BT.601 PAL primaries and a power-2.8 curve: the colours moved in linear light
//   hdr10     10-bit HEVC, BT.2020 and PQ with mastering display and max-cll, as cameras tag it
//   hlg       10-bit HEVC, BT.2020 and HLG
#include "video/backward_frames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Two seconds of colour bars at 25 fps, made once in the shared fixture folder.
QString makeBars(const QString& name, const QStringList& encoderArgs) {
    const QString folder = QStringLiteral(CUEMARK_VIDEO_FIXTURES);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/") + name;
    if (QFile::exists(path))
        return path;
    const QString part = folder + QStringLiteral("/making_") + name;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                                       QStringLiteral("smptebars=s=%1x%2:r=25:d=2").arg(kWidth).arg(kHeight)}
                                               << encoderArgs << part);
    std::fprintf(stderr, "making %s ...\n", qPrintable(path));
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        return {};
    QFile::rename(part, path);
    return path;
}

const QStringList kH264{"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p"};
const QStringList kHevc10{"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
                          "-color_primaries", "bt2020", "-colorspace", "bt2020nc"};

void BM_KeptPicture(benchmark::State& state, const char* name, QStringList encoderArgs) {
    const QString file = makeBars(QString::fromLatin1(name), encoderArgs);
    if (file.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the video");
        return;
    }
    BackwardFrames frames;
    frames.open(file, 0.0);
    const double at = 1.0;  // the frame before it is the one converted
    BackwardFrames::Frame frame;
    if (frames.before(at, 10000, QSize(kWidth, kHeight), &frame) != BackwardFrames::Outcome::Found) {
        state.SkipWithError("the frame was not kept");
        return;
    }
    for (auto _ : state) {
        frames.before(at, 10000, QSize(kWidth, kHeight), &frame);
        benchmark::DoNotOptimize(frame.picture.constBits());
    }
}

BENCHMARK_CAPTURE(BM_KeptPicture, bt709, "bars_1080p_709.mp4",
                  kH264 + QStringList{"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_KeptPicture, pal, "bars_1080p_pal.mp4",
                  kH264 + QStringList{"-colorspace", "bt470bg", "-color_primaries", "bt470bg", "-color_trc", "gamma28"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_KeptPicture, hdr10, "bars_1080p_hdr10.mkv",
                  kHevc10 + QStringList{"-color_trc", "smpte2084", "-x265-params",
                                        "log-level=error:keyint=25:hdr10=1:"
                                        "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
                                        "L(10000000,1):max-cll=1000,400"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_KeptPicture, hlg, "bars_1080p_hlg.mkv",
                  kHevc10 + QStringList{"-color_trc", "arib-std-b67", "-x265-params", "log-level=error:keyint=25"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
