// Wherever the transport comes to rest, the position names the frame the panel shows: after Stop,
// after a step on from there, at the end of a play that ran to the end, ran into a damaged part,
// or ran out because the file was cut while it played. Checked by the barcode of the picture
// against the presentation times ffprobe reads, in the containers and at the rates people bring.
#include "media_test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using media_test::waitUntil;

struct RestCase {
    const char* name;
    const char* extension;
    int width, height;
    double fps;
    double seconds;
    int keyframeEvery;
    bool withSound;
    const char* preset = "veryfast";  // x264's: "medium", its default, adds B-frames in pyramids
};

void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }

const RestCase kCases[] = {
    {"Mp4At30", "mp4", 320, 240, 30, 4, 30, true},
    {"MkvAt30", "mkv", 320, 240, 30, 4, 30, true},
    {"TsAt50", "ts", 320, 240, 50, 4, 50, true},
    {"TsAt50Silent", "ts", 320, 240, 50, 4, 50, false},
    {"TsAt50Pyramid", "ts", 320, 240, 50, 4, 50, true, "medium"},
    {"TsAt25Pyramid", "ts", 640, 360, 25, 6, 250, true, "medium"},
    {"MkvAt240", "mkv", 160, 96, 240, 2, 240, false},
};

// The file of a case, made once in the shared fixture folder; `cutAt` < 1 keeps only that share
// of its bytes, as a copy that broke off does.
QString makeCase(const RestCase& c, double cutAt = 1.0) {
    const QString folder = video_fixtures::sharedFolder();
    const QString base = QStringLiteral("rest_%1.%2").arg(QString::fromLatin1(c.name), QString::fromLatin1(c.extension));
    const QString whole = QDir(folder).filePath(base);
    if (!QFile::exists(whole)) {
        QTemporaryDir scratch(QDir(folder).filePath(QStringLiteral("making-XXXXXX")));
        const QString path = scratch.filePath(base);
        const QString gop = QString::number(c.keyframeEvery);
        QStringList args{"-c:v", "libx264", "-preset", c.preset, "-g", gop, "-keyint_min", gop, "-sc_threshold", "0"};
        if (c.withSound)
            args << "-c:a" << "aac";
        // The index in front, as phones and editors write it, so that a copy cut short still opens.
        if (QLatin1String(c.extension) == QLatin1String("mp4"))
            args << "-movflags" << "+faststart";
        QString error;
        if (!video_fixtures::makeBarcodeVideo(path, c.width, c.height, c.fps, c.seconds, args, c.withSound, &error)) {
            ADD_FAILURE() << "ffmpeg: " << error.toStdString();
            return {};
        }
        QFile::rename(path, whole);
    }
    if (cutAt >= 1.0)
        return whole;
    const QString cut = QDir(folder).filePath(QStringLiteral("cut%1_%2").arg(int(cutAt * 100)).arg(base));
    if (!QFile::exists(cut)) {
        QFile in(whole);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = in.readAll();
        QTemporaryDir scratch(QDir(folder).filePath(QStringLiteral("making-XXXXXX")));
        QFile out(scratch.filePath(QStringLiteral("cut")));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes.left(qsizetype(bytes.size() * cutAt))) < 0)
            return {};
        out.close();
        QFile::rename(out.fileName(), cut);
    }
    return cut;
}

class RestPosition : public ::testing::TestWithParam<RestCase> {
protected:
    // Opens `file`; the presentation times of its frames are read from `intact` (the file it was
    // cut from): frame n is at times_[n].
    void open(const QString& file, QString intact = {}) {
        ASSERT_FALSE(file.isEmpty());
        times_ = video_fixtures::shownFrameTimes(intact.isEmpty() ? file : intact);
        ASSERT_GT(times_.size(), 10) << file.toStdString();
        p_.open(file);
        ASSERT_TRUE(p_.device.hasVideo());
    }
    qint64 msOf(int frame) const { return std::llround((times_[frame] - times_[0]) * 1000.0); }
    // The position names the frame shown, to the millisecond.
    void expectNamesTheFrameShown(const char* where, int* shownOut = nullptr) {
        const int shown = p_.frame();
        ASSERT_GE(shown, 0) << where << ": the picture cannot be read";
        ASSERT_LT(shown, times_.size()) << where;
        EXPECT_NEAR(p_.player.Position(), msOf(shown), 1)
            << where << ": the position names " << p_.player.Position() << " ms, the picture shows frame " << shown
            << " at " << msOf(shown) << " ms";
        if (shownOut)
            *shownOut = shown;
    }
    void step(int frames) {
        p_.player.Frames = frames;
        p_.player.Step();
    }
    // Plays until the position has passed `ms` or the play ended, then stops.
    void playPast(qint64 ms, QSignalSpy& notices) {
        const int before = notices.count();
        p_.player.Play();
        waitUntil([&] { return p_.player.Position() > ms || notices.count() > before; }, 20000);
        p_.player.Stop();
    }
    media_test::Player p_;
    QList<double> times_;
};

TEST_P(RestPosition, AfterStopAndAStepEitherWayThePositionNamesTheFrameShown) {
    open(makeCase(GetParam()));
    QSignalSpy notices(&p_.player, &TMediaPlayer::OnNotify);
    const qint64 lengthMs = qint64(GetParam().seconds * 1000);
    for (const qint64 until : {lengthMs * 3 / 10, lengthMs * 6 / 10}) {
        playPast(until, notices);
        int stopped = -1;
        expectNamesTheFrameShown("after Stop", &stopped);
        ASSERT_GT(stopped, 0);

        step(1);
        EXPECT_EQ(p_.frame(), stopped + 1) << "one step on after Stop";
        expectNamesTheFrameShown("after Stop and one step on");
        step(-1);
        step(-1);
        EXPECT_EQ(p_.frame(), stopped - 1) << "two steps back";
        expectNamesTheFrameShown("after two steps back");
    }
}

TEST_P(RestPosition, APlayThatRunsToTheEndRestsOnTheLastFrame) {
    open(makeCase(GetParam()));
    QSignalSpy notices(&p_.player, &TMediaPlayer::OnNotify);
    const int last = int(times_.size()) - 1;
    p_.player.setPosition(int(msOf(last - int(GetParam().fps / 2))));
    p_.player.Play();
    ASSERT_TRUE(waitUntil([&] { return notices.count() > 0; }, 20000)) << "no end reported";
    p_.player.Stop();
    EXPECT_EQ(p_.frame(), last);
    expectNamesTheFrameShown("at the end");

    // Play again starts over from the first frame and plays, the sound back on.
    const int noticesBefore = notices.count();
    p_.player.Play();
    ASSERT_TRUE(waitUntil([&] { return p_.player.Position() > 300 || notices.count() > noticesBefore; }, 20000));
    p_.player.Stop();
    EXPECT_EQ(notices.count(), noticesBefore) << "the play again ran into an end at once";
    int again = -1;
    expectNamesTheFrameShown("after Play again and Stop", &again);
    EXPECT_GT(again, 0);
    EXPECT_LT(again, last);
}

TEST_P(RestPosition, APlayIntoADamagedPartRestsOnTheLastFrameShown) {
    const RestCase c = GetParam();
    const QString whole = makeCase(c);
    const QString cut = makeCase(c, 0.55);
    ASSERT_FALSE(cut.isEmpty());
    open(cut, whole);
    QSignalSpy notices(&p_.player, &TMediaPlayer::OnNotify);
    p_.player.setPosition(int(c.seconds * 1000 * 0.3));
    p_.player.Play();
    ASSERT_TRUE(waitUntil([&] { return notices.count() > 0; }, 20000)) << "no end reported";
    p_.player.Stop();
    // The position names the last frame shown, never the length an MP4 or MKV header states,
    // which lies far after. An MPEG-TS file states none: its length is that of what is left.
    const int shown = p_.frame();
    ASSERT_GE(shown, 0);
    EXPECT_LT(shown, int(times_.size()) - 1) << "the cut file played to its end";
    expectNamesTheFrameShown("where the data breaks off");
    if (QLatin1String(c.extension) != QLatin1String("ts")) {
        EXPECT_LT(p_.player.Position(), p_.player.Length() - 500);
    }
    EXPECT_LE(p_.player.Position(), p_.player.Length());
}

INSTANTIATE_TEST_SUITE_P(Containers, RestPosition, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RestCase>& info) { return std::string(info.param.name); });

}  // namespace
