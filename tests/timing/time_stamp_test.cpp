/*
 * Checks the conversion of milliseconds to time text and back, and the cutting of log lines into
 * fields. The two readers differ on purpose: parse takes whatever digits it finds and returns
 * tenths, while stampMs accepts only a complete stamp and returns milliseconds or nothing. The
 * round trips tie the readers to the writer, so a change to the text layout has to be made on both
 * sides.
 */
#include "timing/time_stamp.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

struct FormatCase {
    qint32 ms;
    const char* text;
};

// Tenths are cut, not rounded: 1999 ms shows as 01.9, and 99 ms still as 00.0.
TEST(TimeStampFormat, GivesEightCharactersWithTenthsCutOff) {
    const FormatCase cases[] = {
        {0, "000:00.0"},         {100, "000:00.1"},       {1999, "000:01.9"},
        {83400, "001:23.4"},     {754321, "012:34.3"},    {3600000, "060:00.0"},
        {59999999, "999:59.9"},  {99, "000:00.0"},        {59999, "000:59.9"},
        {60000, "001:00.0"},     {599999, "009:59.9"},    {600000, "010:00.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_stamp::format(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

// The sign goes in front of the formatted magnitude and stays even when that shows as zero, as for
// -1. The magnitude of the smallest qint32 is 2147483648, which does not fit the type, so negating
// it in 32 bits would overflow.
TEST(TimeStampFormat, OutOfRangeStaysReadable) {
    const FormatCase cases[] = {
        {-100, "-000:00.1"},
        {-1, "-000:00.0"},
        {-83400, "-001:23.4"},
        {60000000, "1000:00.0"},
        {60000100, "1000:00.1"},
        {std::numeric_limits<qint32>::max(), "35791:23.6"},
        {std::numeric_limits<qint32>::min(), "-35791:23.6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_stamp::format(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

// A digit multiplies the running value by 10 and is added, but by 6 when it is the first after a
// colon; other characters are skipped. 001:23.4 thus runs 1, 1 * 6 + 2 = 8, 83, 834, and the digit
// of a trailing "Step 2" joins on to make 8342.
TEST(TimeStampParse, ReadsTenthsOfASecond) {
    struct Case {
        QString text;
        qint32 tenths;
    };
    const Case cases[] = {
        {QStringLiteral("001:23.4"), 834},
        {QStringLiteral("000:00.0"), 0},
        {QStringLiteral("999:59.9"), 599999},
        {QStringLiteral("12:34"), 754},
        {QStringLiteral("1:2:3"), 51},
        {QStringLiteral("-001:00.0"), 600},
        {QStringLiteral("001:23.4 , Step 2"), 8342},
        {QString(), 0},
        {QStringLiteral("Pour"), 0},
        {QStringLiteral(":5"), 5},                      // weight 6 on a start value of 0
        {QStringLiteral("\u0661\u0662"), 0},            // digits outside the code page don't count
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_stamp::parse(c.text), c.tenths) << c.text.toStdString();
}

TEST(TimeStampParse, WrapsAt32BitsAndReadsOnly255Characters) {
    EXPECT_EQ(time_stamp::parse(QStringLiteral("4294967296")), 0);            // 2^32 wraps to 0
    EXPECT_EQ(time_stamp::parse(QStringLiteral("2147483648")), std::numeric_limits<qint32>::min());
    // 12345678901 less three times 2^32 is -539222987.
    EXPECT_EQ(time_stamp::parse(QStringLiteral("12345678901")), qint32(-539222987));

    // The 7 is character 255 and still counts; the 9 after it is not read.
    const QString digitsAfterLimit = QString(254, QLatin1Char(' ')) + QStringLiteral("79");
    EXPECT_EQ(time_stamp::parse(digitsAfterLimit), 7);
    // A character outside the basic plane is one character, not two.
    const QString pairFirst = QStringLiteral("\U0001F600") + QString(253, QLatin1Char(' ')) + QStringLiteral("79");
    // Counted in UTF-16 units the 7 would be number 256 and the result 0.
    EXPECT_EQ(time_stamp::parse(pairFirst), 7);
}

TEST(TimeStampRoundTrip, EveryMillisecondOfTheRangeReadsBackAsItsTenths) {
    for (qint32 n = 0; n < 60000000; ++n) {
        const qint32 back = time_stamp::parse(time_stamp::format(n));
        // Formatting drops the last two digits, so 83456 must come back as 834. The plain
        // comparison with a return reports the first mismatch instead of up to 60 million.
        if (back != n / 100) {
            ADD_FAILURE() << n << " reads back as " << back;
            return;
        }
    }
}

TEST(TimeStampRoundTrip, TextOrderIsTimeOrder) {
    QString previous = time_stamp::format(0);
    for (qint32 n = 100; n < 60000000; n += 100) {
        const QString text = time_stamp::format(n);
        // Text sorts by time only while the width is fixed. From 60000000 on the minutes take a
        // fourth digit, and 1000:00.0 would sort before 999:59.9.
        ASSERT_LT(previous, text) << n;
        previous = text;
    }
}

TEST(TimeStampMs, ReadsOnlyWholeTimeStampText) {
    struct Case {
        QString text;
        // An empty optional keeps "no stamp" apart from a stamp of 0 ms, which parse reports alike
        // as 0.
        std::optional<qint32> ms;
    };
    const Case cases[] = {
        {QStringLiteral("000:00.0"), 0},
        {QStringLiteral("001:23.4"), 83400},
        {QStringLiteral("999:59.9"), 59999900},
        {QStringLiteral("060:00.0"), 3600000},
        {QStringLiteral("000:59.9"), 59900},
        {QStringLiteral("000:60.0"), std::nullopt},  // seconds run to 59
        {QStringLiteral("00:00.0"), std::nullopt},
        {QStringLiteral("0000:00.0"), std::nullopt},
        {QStringLiteral("001:23,4"), std::nullopt},
        {QStringLiteral("001.23:4"), std::nullopt},
        {QStringLiteral("-01:23.4"), std::nullopt},
        {QStringLiteral("00a:23.4"), std::nullopt},
        {QStringLiteral("001:23.4 , Pour"), std::nullopt},  // a field, not a line
        {QStringLiteral("Time stamps displayed here."), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("\u0661\u0662\u0663:45.6"), std::nullopt},  // digits of another script
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_stamp::stampMs(c.text), c.ms) << c.text.toStdString();
    // Every text format gives in range reads back as its tenths.
    for (qint32 n = 0; n < 60000000; n += 700)
        ASSERT_EQ(time_stamp::stampMs(time_stamp::format(n)), n / 100 * 100) << n;
}

TEST(CommaField, CutsFieldsAsLogLinesNeed) {
    struct Case {
        QString line;
        // Fields count from 1. Zero and negative numbers are taken as 1, and a number past the
        // last field gives empty text.
        qint32 k;
        QString field;
    };
    const QString pour = QStringLiteral("001:23.4 , Pour");
    // Blanks, tabs and carriage returns around a field are trimmed. A line of fewer than six
    // characters gives no field at all, so abcde yields nothing where abcdef yields itself.
    const Case cases[] = {
        {pour, 1, QStringLiteral("001:23.4")},
        {pour, 2, QStringLiteral("Pour")},
        {pour, 3, QString()},
        {pour, 0, QStringLiteral("001:23.4")},
        {pour, -5, QStringLiteral("001:23.4")},
        {QStringLiteral("001:23.4 , Pour, fast"), 2, QStringLiteral("Pour")},
        {QStringLiteral("001:23.4 ,"), 2, QString()},
        {QStringLiteral("abcdef"), 1, QStringLiteral("abcdef")},
        {QStringLiteral("abcdef"), 2, QString()},
        {QStringLiteral(",abcdef"), 1, QString()},
        {QStringLiteral(",abcdef"), 2, QStringLiteral("abcdef")},
        {QStringLiteral("a,,bcdef"), 2, QString()},
        {QStringLiteral("a,b"), 1, QString()},
        {QStringLiteral("abcde"), 1, QString()},
        {QStringLiteral("000:01.0 , \tPour fast \r"), 2, QStringLiteral("Pour fast")},
        {QStringLiteral("000:01.0 , Pour"), std::numeric_limits<qint32>::max(), QString()},
        {QStringLiteral("x,y,z,,w"), 4, QString()},
        {QStringLiteral("x,y,z,,w"), 5, QStringLiteral("w")},
        {QStringLiteral("000:02.5 , Caf\u00e9 \u2615 "), 2, QStringLiteral("Caf\u00e9 \u2615")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_stamp::field(c.line, c.k), c.field) << c.line.toStdString() << " k=" << c.k;
        // Both functions must agree on each row, so a change to the cutting rules has to reach the
        // two of them.
        EXPECT_EQ(time_stamp::fieldView(c.line, c.k), c.field) << c.line.toStdString() << " k=" << c.k;
    }
}

}  // namespace
