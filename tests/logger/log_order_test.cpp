/*
 * Checks the ordering of log lines at three levels: chosen pairs for compare, random lines for the
 * laws a total order must obey, and whole lists for insertion and sorting. The central rule is
 * that sorting a list at once gives the same result as inserting its lines one by one, including
 * which frame goes with which of several equal texts. The random tests use fixed seeds, so a
 * failing round comes back on the next run.
 */
#include "logger/log_order.h"

#include "fixtures/log_line_printer.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// The texts are UTF-16 literals so that accented letters reach QString unchanged. The reason is
// printed when a pair fails, since the table has no other labels.
struct OrderCase {
    const char16_t* before;
    const char16_t* after;
    const char* why;
};

TEST(LogOrder, PlacesEachPairInOrder) {
    const OrderCase cases[] = {
        {u"000:00.9 , Pour", u"000:01.0 , Pour", "tenths roll over into seconds"},
        {u"000:59.9 , Pour", u"001:00.0 , Pour", "seconds roll over into minutes"},
        {u"099:59.9 , Z", u"100:00.0 , A", "the stamp decides before the name"},
        {u"001:23.4 , Pour", u"001:23.4 , Stir", "equal stamps: by event name"},
        {u"001:23.4 , apple", u"001:23.4 , Banana", "names compare without regard to case"},
        {u"001:23.4 , Pour", u"001:23.4 , pour", "names that differ only in case: upper case first"},
        {u"001:23.4 , ", u"001:23.4 , Pour", "an empty name first"},
        {u"001:23.4 , Pour", u"001:23.4 , Pour fast", "a prefix first"},
        {u"999:59.9 , x", u"Time stamps displayed here.", "a line beginning with a letter after every stamp"},
        {u"5", u"a", "a digit before a lower-case letter"},
        {u"9", u"A", "a digit before an upper-case letter"},
        {u"9", u"\u00c9t\u00e9", "a digit before an accented letter"},
        {u"", u"000:00.0 , Pour", "the empty line first"},
    };
    for (const OrderCase& c : cases) {
        const QString a = QString::fromUtf16(c.before);
        const QString b = QString::fromUtf16(c.after);
        // Both directions are checked, plus the line against itself, so a comparison that gave one
        // fixed sign or ignored the argument order could not pass.
        EXPECT_LT(log_order::compare(a, b), 0) << c.why;
        EXPECT_GT(log_order::compare(b, a), 0) << c.why;
        EXPECT_EQ(log_order::compare(a, a), 0) << c.why;
    }
}

QString randomLine(QRandomGenerator& random) {
    // Few distinct characters, so that long common prefixes and case-only differences are common.
    static const char16_t alphabet[] = u"0129:. ,aAbB\u00e9\u00c9\u20ac";
    // The bound is exclusive, so lengths run from 0 to 5 and about one line in six is empty.
    const int length = random.bounded(6);
    QString line;
    // The alphabet array has 16 elements including the terminating zero. Taking one off the bound
    // gives indexes 0 to 14 and keeps a null character out of the lines.
    for (int i = 0; i < length; ++i)
        line.append(QChar(alphabet[random.bounded(int(std::size(alphabet) - 1))]));
    return line;
}

TEST(LogOrder, IsATotalOrder) {
    QRandomGenerator random(7);
    for (int round = 0; round < 20000; ++round) {
        const QString a = randomLine(random), b = randomLine(random), c = randomLine(random);
        const int ab = log_order::compare(a, b);
        // Only identical texts may compare as 0. Lines that differ just in case must still be
        // ordered, or their place would depend on which came first.
        EXPECT_EQ(ab == 0, a == b) << a.toStdString() << " | " << b.toStdString();
        EXPECT_EQ(ab < 0, log_order::compare(b, a) > 0);
        // Tests transitivity, which has something to say only when a comes before b and b before
        // c; other triples skip it.
        if (ab < 0 && log_order::compare(b, c) < 0) {
            EXPECT_LT(log_order::compare(a, c), 0) << a.toStdString() << " | " << b.toStdString() << " | " << c.toStdString();
        }
    }
}

TEST(LogOrder, LoadingGivesWhatInsertingOneByOneGives) {
    QRandomGenerator random(11);
    for (int round = 0; round < 200; ++round) {
        QStringList source;
        // Sixty lines this short are bound to bring repeats, the empty line above all, so the
        // treatment of equal lines is exercised.
        for (int i = 0; i < 60; ++i)
            source << randomLine(random);
        QStringList inserted;
        for (const QString& line : source)
            inserted.insert(log_order::insertionIndex(inserted, line), line);
        QStringList sorted = source;
        log_order::sortAsInserted(sorted);
        ASSERT_EQ(sorted, inserted);
        // Compares neighbours, allowing equality because of the repeats. It guards against both
        // methods agreeing on a wrong order.
        for (qsizetype i = 1; i < sorted.size(); ++i)
            ASSERT_LE(log_order::compare(sorted[i - 1], sorted[i]), 0);
        // The lines made from the texts, each with the frame of its place in the file: the same
        // order, and the frames of equal lines in the order they came.
        QList<std::optional<LogFrame>> frames;
        LogLines insertedLines;
        for (qint32 i = 0; i < source.size(); ++i) {
            // Places 0, 3, 6 and so on get no frame. The others carry their own place, such as
            // frame 4 at 160 ms, so two equal texts that swapped places would be noticed.
            frames << (i % 3 ? std::optional(LogFrame{i * 40, i}) : std::nullopt);
            const LogLine line{source[i], frames.last()};
            insertedLines.insert(log_order::insertionIndex(insertedLines, line.text), line);
        }
        ASSERT_EQ(log_order::sortedAsInserted(source, frames), insertedLines);
        // An empty frame list is accepted for any number of texts and means that no line has a
        // frame.
        ASSERT_EQ(log_order::sortedAsInserted(source, {}), log_line::withoutFrames(inserted));
        // Lines in order already stay as they are.
        ASSERT_EQ(log_order::sortedAsInserted(inserted, {}), log_line::withoutFrames(inserted));
    }
}

TEST(LogOrder, InsertionPlacesAnEqualLineAfterItsTwins) {
    const QStringList lines = {"000:01.0 , A", "000:02.0 , B", "000:02.0 , B", "000:03.0 , C"};
    // The twins sit at 1 and 2, so the new line goes to 3, behind both. This is what keeps lines
    // of one stamp in the order they were logged.
    EXPECT_EQ(log_order::insertionIndex(lines, u"000:02.0 , B"), 3);
    EXPECT_EQ(log_order::insertionIndex(lines, u"000:00.0 , Z"), 0);
    // An index equal to the size of the list means appending.
    EXPECT_EQ(log_order::insertionIndex(lines, u"Time stamps displayed here."), 4);
    EXPECT_EQ(log_order::insertionIndex(QStringList{}, u"x"), 0);
}

TEST(LogOrder, InsertionIntoAListLeftOutOfOrderLandsBetweenBracketingNeighbours) {
    // A re-stamped first line now carries a late stamp.
    const QStringList lines = {"009:00.0 , A", "000:02.0 , B", "000:03.0 , C", "000:04.0 , D", "000:05.0 , E"};
    const QString line = "000:04.5 , F";
    const qsizetype at = log_order::insertionIndex(lines, line);
    // The test must stop if this fails, since the next check reads the line before the insertion
    // point. The end of the list is likewise a valid answer, which is why the line after it is
    // read conditionally.
    ASSERT_GE(at, 1);
    EXPECT_LE(log_order::compare(lines[at - 1], line), 0);
    if (at < lines.size()) {
        EXPECT_GT(log_order::compare(lines[at], line), 0);
    }
    // Halving the list looks at row 2 (03.0, not later than 04.5), then row 4 (05.0, later), then
    // row 3 (04.0, not later), and ends at 4. The misplaced row 0 is not looked at.
    EXPECT_EQ(at, 4);
}

}  // namespace
