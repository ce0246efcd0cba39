// The frame count of real files made by ffmpeg, against ffprobe's count of their video packets:
// read from the container's index where it covers the whole file, else counted, and a count cut
// short by its time budget finishes from where it stopped.
#include "fixtures/video_fixtures.h"
#include "video/frame_count.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include <stop_token>

namespace {

using video_fixtures::Kind;

// True only when the run ended by itself within five minutes (300000 ms) with exit code 0; a
// missing program counts as failure too. The -y lets a run write over a file left by an earlier
// failed one instead of asking first.
bool ffmpeg(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Files made from the shared fixtures for this test alone, kept beside them.
QString derived(const QString& name, const std::function<bool(const QString& path)>& make) {
    const QString path = QDir(video_fixtures::sharedFolder()).filePath(name);
    // A file from an earlier run is taken as it is and `make` is not called, so a changed recipe
    // shows only once the old file is deleted or the name changes.
    if (QFile::exists(path))
        return path;
    // The recipe writes under a temporary name and the rename comes last, so a recipe that fails
    // halfway leaves nothing under the final name for the next run to take as good. As that name
    // ends in .part, the ffmpeg recipes have to state their format with -f.
    const QString part = path + QStringLiteral(".part");
    if (!make(part) || !QFile::rename(part, path)) {
        // This marks the test as failed but does not end it; the empty name returned is what the
        // tests check before they go on.
        ADD_FAILURE() << "could not make " << name.toStdString();
        return {};
    }
    return path;
}

// With "-c copy" the packets pass over without being encoded again, so only the layout of the
// container changes. The options stand after the input, which makes them apply to the output.
QString copied(const QString& name, Kind from, const QStringList& options) {
    return derived(name, [&](const QString& path) {
        return ffmpeg(QStringList{"-i", video_fixtures::shared(from), "-c", "copy"} + options +
                      QStringList{"-f", "mp4", path});
    });
}

// Serves as a case of its own and as the source of the cut-off file, which needs the movie box at
// the front to keep it after the cut.
QString fastStart() { return copied(QStringLiteral("count_faststart.mp4"), Kind::Mp4, {"-movflags", "+faststart"}); }

struct Case {
    const char* name;
    std::function<QString()> file;
    // False only leaves out the check with a budget of 0; it does not demand that the count be
    // unfinished then. Plain AVI is false here, while the index test below expects its count at
    // once.
    bool atOnce;  // the index gives the count with no time left to count packets
};

// Each file is named by a function, so it is looked up or made when the loop reaches its case, not
// while the table is being set up.
const Case kCases[] = {
    {"MP4, movie box at the end", [] { return video_fixtures::shared(Kind::Mp4); }, true},
    {"MP4, movie box at the front", fastStart, true},
    {"MOV", [] { return video_fixtures::shared(Kind::Mov); }, true},
    {"MOV, B-frames", [] { return video_fixtures::shared(Kind::BFramesMov); }, true},
    {"MP4, 23.976 fps", [] { return video_fixtures::shared(Kind::Ntsc); }, true},
    {"MP4, variable frame rate", [] { return video_fixtures::shared(Kind::MixedRate); }, true},
    {"MP4, frames left out", [] { return video_fixtures::shared(Kind::DroppedFrames); }, true},
    {"MP4, 1080p", [] { return video_fixtures::shared(Kind::Mp4Hd); }, true},
    {"MP4 cut off: its header lists frames it lost",
     [] {
         // Keeps the first 60 % of the bytes, so 1000 become 600. The header at the front survives
         // and goes on listing frames whose data lay beyond the cut.
         return derived(QStringLiteral("count_cut_off.mp4"), [](const QString& path) {
             QFile whole(fastStart());
             QFile part(path);
             return whole.open(QIODevice::ReadOnly) && part.open(QIODevice::WriteOnly) &&
                    part.write(whole.read(whole.size() * 6 / 10)) > 0;
         });
     },
     false},
    {"MP4 in fragments",
     [] { return copied(QStringLiteral("count_fragments.mp4"), Kind::Mp4, {"-movflags", "frag_keyframe+empty_moov"}); },
     false},
    {"MP4 whose edit list hides its first frames",
     [] {
         return derived(QStringLiteral("count_edit_list.mp4"), [](const QString& path) {
             // Given before the input and with copying, -ss has to start at a keyframe at or
             // before 1.5 s; the frames from there up to 1.5 s stay in the file, hidden by the
             // edit list.
             return ffmpeg({"-ss", "1.5", "-i", video_fixtures::shared(Kind::Mp4), "-c", "copy", "-f", "mp4", path});
         });
     },
     true},
    {"MP4 cut from a long-GOP recording", [] { return video_fixtures::shared(Kind::CutMp4); }, true},
    {"MP4 cut from a long-GOP recording, then cut off: its packets are counted",
     [] {
         return derived(QStringLiteral("count_edit_list_cut_off.mp4"), [](const QString& path) {
             // Made in two steps: the copy with its movie box in front comes first, so that the
             // edit list is still there after the cut.
             const QString whole = copied(QStringLiteral("count_edit_list_faststart.mp4"), Kind::CutMp4,
                                          {"-movflags", "+faststart"});
             QFile in(whole);
             QFile part(path);
             return in.open(QIODevice::ReadOnly) && part.open(QIODevice::WriteOnly) &&
                    part.write(in.read(in.size() * 6 / 10)) > 0;
         });
     },
     false},
    {"MP4 with two video tracks",
     [] {
         return derived(QStringLiteral("count_two_videos.mp4"), [](const QString& path) {
             // Both -map options are needed, as ffmpeg by default picks a single video stream for
             // the output.
             return ffmpeg({"-i", video_fixtures::shared(Kind::Mp4), "-i", video_fixtures::shared(Kind::MixedRate),
                            "-map", "0:v", "-map", "1:v", "-c", "copy", "-f", "mp4", path});
         });
     },
     false},
    {"MP4 of sound alone",
     [] {
         return derived(QStringLiteral("count_sound.mp4"), [](const QString& path) {
             // One second of a generated tone, with no video stream; the count must still come
             // back as exact.
             return ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", "-f", "mp4", path});
         });
     },
     false},
    {"AVI", [] { return video_fixtures::shared(Kind::Avi); }, false},
    {"Matroska", [] { return video_fixtures::shared(Kind::MixedRateMkv); }, false},
    {"MPEG-PS", [] { return video_fixtures::shared(Kind::Mpg); }, false},
    {"MPEG-2 in MPEG-TS", [] { return video_fixtures::shared(Kind::Mpeg2Ts); }, false},
};

// Every video packet is a frame shown, but those an edit list hides.
TEST(FrameCount, EqualsACountOfEveryVideoPacketShown) {
    for (const Case& c : kCases) {
        const QString file = c.file();
        ASSERT_FALSE(file.isEmpty()) << c.name;
        const qint64 packets = video_fixtures::probe(file).videoPackets - video_fixtures::hiddenVideoPackets(file);
        if (c.atOnce) {
            // A budget of 0 leaves no time for counting packets, so an exact result here has to
            // come from the index.
            const frame_count::Count indexed = frame_count::quick(file, 0);
            EXPECT_TRUE(indexed.exact) << c.name;
            EXPECT_EQ(indexed.frames, packets) << c.name;
        }
        // With a minute to spend, every case has to end exact and with nothing left over, whether
        // or not its index could be used.
        const frame_count::Count count = frame_count::quick(file, 60000);
        EXPECT_TRUE(count.exact) << c.name;
        EXPECT_TRUE(count.rest.empty()) << c.name;
        EXPECT_EQ(count.frames, packets) << c.name;
    }
}

// The last frame is the one a player shows last: the latest of the times ffprobe decodes,
// found by a count made in time (after an index of the whole file, from the last keyframe's
// run), and by one finished after its budget ran out.
TEST(FrameCount, FindsWhenTheLastFrameIsShown) {
    std::vector<std::pair<std::string, QString>> files;
    for (const Case& c : kCases)
        files.emplace_back(c.name, c.file());
    for (const Kind kind : {Kind::Wmv, Kind::Mpeg2Ps, Kind::LateStartTs, Kind::CutMkv, Kind::CutTs, Kind::ShortAvi})
        files.emplace_back(video_fixtures::kindName(kind), video_fixtures::shared(kind));
    for (const auto& [name, file] : files) {
        ASSERT_FALSE(file.isEmpty()) << name;
        const QList<double> shown = video_fixtures::shownFrameTimes(file);
        if (shown.isEmpty()) {
            EXPECT_TRUE(std::isnan(frame_count::quick(file, 60000).lastSeconds)) << name << ": no video";
            continue;
        }
        const double last = *std::max_element(shown.begin(), shown.end());
        // With no time at all, the index still gives the count at once; the last frame is
        // found by the rest, which ends with the same count.
        frame_count::Count atOnce = frame_count::quick(file, 0);
        EXPECT_TRUE(std::isnan(atOnce.lastSeconds)) << name << ": nothing read yet";
        ASSERT_FALSE(atOnce.rest.empty()) << name;
        const qint64 frames = atOnce.rest.finish(std::stop_token());
        if (atOnce.exact) {
            EXPECT_EQ(frames, atOnce.frames) << name << ", from the index";
        }
        EXPECT_EQ(frames, video_fixtures::probe(file).videoPackets - video_fixtures::hiddenVideoPackets(file)) << name;
        EXPECT_NEAR(atOnce.rest.lastSeconds(), last, 0.0005) << name << ", once finished";
        const frame_count::Count counted = frame_count::quick(file, 60000);
        EXPECT_NEAR(counted.lastSeconds, last, 0.0005) << name << ", counted in time";
    }
}

// `from` copied into AVI: H.264 there ticks at twice the frame rate, and the header's length
// says twice the frames.
QString h264Avi() {
    return derived(QStringLiteral("count_h264.avi"), [](const QString& path) {
        return ffmpeg({"-i", video_fixtures::shared(Kind::Mp4), "-c", "copy", "-f", "avi", path});
    });
}

// An AVI whose video header states more frames than its index lists (the index of a recording
// that went on past it).
QString aviLongerThanItsIndex() {
    return derived(QStringLiteral("count_longer_than_index.avi"), [](const QString& path) {
        QFile in(video_fixtures::shared(Kind::Avi));
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = in.readAll();
        // The video stream header: "strh", its size, "vids", then the length 32 bytes into it.
        const qsizetype at = bytes.indexOf(QByteArray("vids"));
        // The tag "strh" and its size take four bytes each, so the tag starts 8 bytes before
        // "vids". The first test also covers "vids" not being found (-1), and the last one keeps
        // the four length bytes inside the array.
        if (at < 8 || bytes.mid(at - 8, 4) != "strh" || at + 32 + 4 > bytes.size())
            return false;
        const qsizetype length = at + 32;
        // The length is stored low byte first: 2C 01 00 00 reads as 300. Without the quint8 casts,
        // a byte of 80 hex or more could be negative as a char and spoil the higher bits.
        quint32 frames = quint8(bytes[length]) | quint8(bytes[length + 1]) << 8 | quint8(bytes[length + 2]) << 16 |
                         quint32(quint8(bytes[length + 3])) << 24;
        // Only the header's figure is doubled, so 300 becomes 600 and is written back as 58 02 00
        // 00; the index keeps its entries, and the two disagree.
        frames *= 2;
        for (int i = 0; i < 4; ++i)
            bytes[length + i] = char(frames >> (8 * i));
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    });
}

TEST(FrameCount, AnIndexOfTheWholeFileGivesTheCountAtOnce) {
    const struct {
        const char* name;
        std::function<QString()> file;
        // Checked both ways, unlike the field of the same name above: where it is false, a count
        // that claims to be exact fails the test.
        bool atOnce;  // exact with no time to count
    } cases[] = {
        {"AVI", [] { return video_fixtures::shared(Kind::Avi); }, true},
        {"H.264 copied into AVI", h264Avi, true},
        {"AVI whose header states more frames than its index lists", aviLongerThanItsIndex, false},
        {"AVI cut off before its index", [] { return video_fixtures::shared(Kind::TruncatedAvi); }, false},
    };
    for (const auto& c : cases) {
        const QString file = c.file();
        ASSERT_FALSE(file.isEmpty()) << c.name;
        const qint64 packets = video_fixtures::probe(file).videoPackets;
        frame_count::Count count = frame_count::quick(file, 0);
        EXPECT_EQ(count.exact, c.atOnce) << c.name;
        if (count.exact) {
            EXPECT_EQ(count.frames, packets) << c.name;
        } else {
            ASSERT_FALSE(count.rest.empty()) << c.name;
            // A default stop token can never ask for a stop, so the count runs to its end. What
            // comes back is the total for the whole file, not just the packets counted in this
            // call.
            EXPECT_EQ(count.rest.finish(std::stop_token()), packets) << c.name;
        }
    }
}

TEST(FrameCount, ACountCutShortFinishesFromWhereItStopped) {
    const Kind kinds[] = {Kind::MixedRateMkv, Kind::Mpg, Kind::Wmv, Kind::TruncatedAvi};
    for (const Kind kind : kinds) {
        const QString file = video_fixtures::shared(kind);
        const qint64 packets = video_fixtures::probe(file).videoPackets;
        ASSERT_GT(packets, 0) << video_fixtures::kindName(kind);
        // Where a budget of 1 or 3 ms cuts the count off depends on the machine, so either outcome
        // is accepted, and both must lead to the same total.
        for (const int budgetMs : {0, 1, 3}) {
            const std::string name = video_fixtures::kindName(kind) + " in " + std::to_string(budgetMs) + " ms";
            frame_count::Count count = frame_count::quick(file, budgetMs);
            if (count.exact) {
                // All counted in time (a fast machine, a small file).
                EXPECT_EQ(count.frames, packets) << name;
                continue;
            }
            ASSERT_FALSE(count.rest.empty()) << name;
            EXPECT_EQ(count.rest.finish(std::stop_token()), packets) << name;
            // Finishing uses up the rest, so the same count is not left open to be finished again.
            EXPECT_TRUE(count.rest.empty()) << name << ": finished once";
        }
    }
}

TEST(FrameCount, AStoppedCountGivesNoFigure) {
    frame_count::Count count = frame_count::quick(video_fixtures::shared(Kind::MixedRateMkv), 0);
    // The test needs a count with work left, hence the budget of 0 and an end to the test if the
    // result is already exact.
    ASSERT_FALSE(count.exact);
    std::stop_source stop;
    // The stop is asked for before finish is called, so the outcome does not hang on timing; the
    // answer must be -1, not the part counted so far.
    stop.request_stop();
    EXPECT_EQ(count.rest.finish(stop.get_token()), -1);
}

}  // namespace
