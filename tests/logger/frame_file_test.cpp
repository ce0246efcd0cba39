// The file of frames saved beside a log: its format, and when it belongs to a log.
#include "logger/frame_file.h"

#include "fixtures/log_line_printer.h"
#include "fixtures/temp_folder.h"
#include "fixtures/test_text.h"
#include "logger/text_codec.h"

#include <QCryptographicHash>
#include <QDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Frames = QList<std::optional<LogFrame>>;

// A log as Save Log writes it: lines of one stamp on different frames, lines without a frame.
const LogLines kLog{{"000:04.7 , Pour", LogFrame{4700, 141}},
                    {"000:04.7 , Pour", LogFrame{4767, 143}},
                    {"000:04.7 , Stir", std::nullopt},
                    {"000:59.9 , Serve", LogFrame{59993, 1798}},
                    {"Time stamps displayed here.", std::nullopt}};

// The fingerprint is taken over these encoded bytes, so the same lines saved in another encoding
// give another fingerprint.
QByteArray logBytes(const LogLines& lines, text_codec::Encoding encoding = text_codec::Encoding::Ansi) {
    return text_codec::encode(text_codec::logListFileText(lines), encoding);
}

// Gives the raw 20-byte digest, which is the form parse and read take; the file itself holds it as
// lower-case hex, hence the toHex() in the expected text.
QByteArray sha1(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1); }

// Keeps one entry per log line, with nullopt where a line has no frame, so an index here is the
// index of the log line.
Frames framesOf(const LogLines& lines) {
    Frames frames;
    for (const LogLine& line : lines)
        frames.append(line.frame);
    return frames;
}

TEST(FrameFile, HoldsAVersionTheLogsFingerprintAndOneLinePerLogLine) {
    const QByteArray log = logBytes(kLog);
    // A frame's line gives the number first and then the milliseconds, the reverse of LogFrame's
    // order: LogFrame{4700, 141} becomes "141 4700". A line without a frame still takes an empty
    // line, so the five log lines give five lines here and position alone ties them together.
    EXPECT_EQ(frame_file::serialize(kLog, log),
              "cuemark-frames 1\n"
              "log-sha1 " + sha1(log).toHex() + "\n"
              "log-lines 5\n"
              "141 4700\n"
              "143 4767\n"
              "\n"
              "1798 59993\n"
              "\n");
    EXPECT_EQ(frame_file::nameFor("/home/me/pouring.txt.csv"), "/home/me/pouring.txt.csv.frames");
    // One line with a frame is enough: kLog also has lines without any.
    EXPECT_TRUE(frame_file::needed(kLog));
    EXPECT_FALSE(frame_file::needed(log_line::withoutFrames({"000:01.0 , A", "typed"})));
    EXPECT_FALSE(frame_file::needed({}));
}

// The example the README gives, byte for byte.
TEST(FrameFile, IsWhatTheReadmeShows) {
    // Here the fingerprint is written out, so a change in the log's own text or Ansi encoding
    // fails this test too; the test above computes it on both sides and would not notice.
    const LogLines lines{{"000:04.7 , Pour", LogFrame{4700, 141}},
                         {"000:04.7 , Pour", LogFrame{4767, 143}},
                         {"000:04.7 , Stir", std::nullopt},
                         {"000:59.9 , Serve", LogFrame{59993, 1798}}};
    EXPECT_EQ(frame_file::serialize(lines, logBytes(lines)),
              "cuemark-frames 1\n"
              "log-sha1 2466c0b3f8be6445162450e2f1e15d17b66bb570\n"
              "log-lines 4\n"
              "141 4700\n"
              "143 4767\n"
              "\n"
              "1798 59993\n");
}

TEST(FrameFile, GivesEachLineOfTheLogItBelongsToItsFrame) {
    for (text_codec::Encoding encoding : {text_codec::Encoding::Ansi, text_codec::Encoding::Utf8,
                                          text_codec::Encoding::Utf16LE, text_codec::Encoding::Utf16BE}) {
        SCOPED_TRACE(int(encoding));
        const QByteArray log = logBytes(kLog, encoding);
        const std::optional<Frames> frames =
            frame_file::parse(frame_file::serialize(kLog, log), log_line::texts(kLog), sha1(log));
        // Stops before the optional is dereferenced below.
        ASSERT_TRUE(frames);
        EXPECT_EQ(*frames, framesOf(kLog));
    }
    // An empty log, and a file whose lines end with CR LF (copied through a tool that changed them).
    const QByteArray empty = logBytes({});
    // An empty log gives an empty list and not nullopt, which would mean that the file does not
    // belong to the log.
    EXPECT_EQ(frame_file::parse(frame_file::serialize({}, empty), {}, sha1(empty)), Frames{});
    const QByteArray log = logBytes(kLog);
    // Only the file of frames is changed; the log's bytes, and so the fingerprint, stay as they
    // were.
    const QByteArray crlf = QByteArray(frame_file::serialize(kLog, log)).replace("\n", "\r\n");
    EXPECT_EQ(frame_file::parse(crlf, log_line::texts(kLog), sha1(log)), framesOf(kLog));
}

TEST(FrameFile, IsIgnoredUnlessItBelongsToTheLogLineForLine) {
    const QByteArray log = logBytes(kLog);
    const QByteArray good = frame_file::serialize(kLog, log);
    const QStringList texts = log_line::texts(kLog);
    // The unchanged file must be accepted first, or the cases below could be refused for a reason
    // they all share.
    ASSERT_TRUE(frame_file::parse(good, texts, sha1(log)));
    // Works on a copy, so each case starts from the good file. If the text to replace were not
    // found, the file would stay good and its case would fail.
    const auto replaced = [&](const char* what, const char* with) { return QByteArray(good).replace(what, with); };
    // Each case spoils one of parse's three inputs and leaves the other two valid. Some are off by
    // the least possible: chopped(1) removes the empty line of the fifth log line, leaving four
    // for a count of five; 2147483648 is one more than a signed 32-bit number holds; 4800 ms falls
    // in stamp 000:04.8, while its line says 000:04.7.
    struct Case {
        const char* what;
        QByteArray file;
        QStringList lines;
        QByteArray logSha1;
    } cases[] = {
        // The log changed since the file was saved: by a byte, a line more or less, another order.
        {"a log of other bytes", good, texts, sha1(log + "x")},
        {"a log of a line more", good, texts + QStringList{"000:09.0 , New"}, sha1(log)},
        {"a log of a line less", good, texts.mid(1), sha1(log)},
        // The file is not one this program wrote for this log.
        {"another version", replaced("cuemark-frames 1\n", "cuemark-frames 2\n"), texts, sha1(log)},
        {"another format", replaced("cuemark-frames", "cuemark-frame"), texts, sha1(log)},
        {"another count", replaced("log-lines 5\n", "log-lines 4\n"), texts, sha1(log)},
        {"a fingerprint in capitals", replaced(sha1(log).toHex(), sha1(log).toHex().toUpper()), texts, sha1(log)},
        {"a line of frames too few", good.chopped(1), texts, sha1(log)},
        {"a line of frames too many", good + "\n", texts, sha1(log)},
        {"a frame that is not a number", replaced("143 4767\n", "143 4767x\n"), texts, sha1(log)},
        {"a frame of one number", replaced("143 4767\n", "4767\n"), texts, sha1(log)},
        {"a negative frame", replaced("143 4767\n", "-143 4767\n"), texts, sha1(log)},
        {"a frame beyond 32 bits", replaced("143 4767\n", "143 2147483648\n"), texts, sha1(log)},
        {"a frame whose time names another stamp", replaced("143 4767\n", "143 4800\n"), texts, sha1(log)},
        {"a frame on a line without a stamp", replaced("1798 59993\n\n", "1798 59993\n1 0\n"), texts, sha1(log)},
        {"an empty file", "", texts, sha1(log)},
        {"the log itself", log, texts, sha1(log)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(frame_file::parse(c.file, c.lines, c.logSha1)) << c.what;
}

class FrameFileRead : public ::testing::Test, protected TempFolder {};

TEST_F(FrameFileRead, TakesTheFramesBesideTheLogOrNone) {
    const QByteArray log = logBytes(kLog);
    const QStringList texts = log_line::texts(kLog);
    write("pour.csv", log);
    const QString logName = path("pour.csv");
    // Reads from disk at every call, so each step below changes what lies beside the log and asks
    // again.
    const auto read = [&] { return frame_file::read(logName, texts, sha1(log)); };
    EXPECT_FALSE(frame_file::besideLog(logName));
    EXPECT_FALSE(read()) << "no file beside";

    write("pour.csv.frames", frame_file::serialize(kLog, log));
    EXPECT_TRUE(frame_file::besideLog(logName));
    EXPECT_EQ(read(), framesOf(kLog));

    // The cases run in this order on one path, each replacing what the one before left. The folder
    // comes last, since a file could not be written over it.
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a file of another log", [&] { write("pour.csv.frames", frame_file::serialize(kLog, log + "x")); }},
        {"a file longer than one for this log can be",
         [&] { write("pour.csv.frames", frame_file::serialize(kLog, log) + QByteArray(1000, '\n')); }},
        {"a folder", [&] {
             // mkdir fails while a file has that name, so the file of the case before goes first.
             QFile::remove(path("pour.csv.frames"));
             // A failed ASSERT leaves only this lambda, not the test; the loop then still calls
             // read().
             ASSERT_TRUE(QDir(dir.path()).mkdir("pour.csv.frames"));
         }},
    };
    for (const Case& c : cases) {
        c.make();
        EXPECT_FALSE(read()) << c.what;
    }
    // Rests on the folder left by the last case: the name exists, yet it does not count as a file
    // of frames.
    EXPECT_FALSE(frame_file::besideLog(logName)) << "a folder is no file of frames";
}

}  // namespace
