#include "analysis/chart_drawing.h"
#include "fixtures/peak_memory.h"
#include "fixtures/test_text.h"
#include "timing/time_stamp.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

// Found by argument-dependent lookup, so it stands in the namespace of the item: the global one.
void PrintTo(const ChartDrawing::Item& item, std::ostream* os) {
    *os << "{" << int(item.kind) << " " << item.x1 << "," << item.y1 << " " << item.x2 << "," << item.y2 << " b"
        << int(item.brush) << " '" << item.text.toStdString() << "'}";
}

namespace {

using Item = ChartDrawing::Item;
using Brush = ChartDrawing::Brush;

Item rect(qint32 x1, qint32 y1, qint32 x2, qint32 y2, Brush brush) { return {Item::Rectangle, x1, y1, x2, y2, brush, {}}; }
Item line(qint32 x1, qint32 y1, qint32 x2, qint32 y2) { return {Item::Line, x1, y1, x2, y2, Brush::Clear, {}}; }
Item text(qint32 x, qint32 y, const QString& t, Brush brush) { return {Item::Text, x, y, 0, 0, brush, t}; }

std::vector<Item> ofKind(const ChartDrawing& d, Item::Kind kind, Brush brush) {
    std::vector<Item> out;
    for (const Item& item : d.items())
        if (item.kind == kind && item.brush == brush)
            out.push_back(item);
    return out;
}

// Three events, four log lines, the last at 6.0 s. At 730 x 270 pixels the scales are
// Xf = 600 / 60 = 10 pixels a tenth (20 for Bar Chart 1) and Yf = 270 / 180 = 1.5, so many
// layout positions land on halves and round to the even neighbour.
const QStringList kEvents{"A", "B", "C"};
const QStringList kLog{"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "000:06.0 , C"};

TEST(ChartDrawing, GanttChartStepByStep) {
    ChartDrawing d(730, 270);
    ASSERT_TRUE(d.DoChart(ChartDrawing::GanttChart, kEvents, kLog));
    EXPECT_EQ(d.LE, 60);
    EXPECT_EQ(d.Xf, 10.0f);
    EXPECT_EQ(d.Yf, 1.5f);

    std::vector<Item> expected{rect(0, 0, 730, 270, Brush::Silver), line(0, 180, 730, 180)};
    for (int s = 0; s <= 6; ++s) {  // marks every second; 7 s would fall at x = 820
        const int x = 120 + 100 * s;
        expected.push_back(line(x, 0, x, 180));
        expected.push_back(text(x - 10, 165, QString::number(s), Brush::Silver));
    }
    // Row A: top 10, name at 15 * 1.5 = 22.5 -> 22, line at 37 * 1.5 = 55.5 -> 56,
    // bars from 10 * 1.5 = 15 to 35 * 1.5 = 52.5 -> 52.
    expected.push_back(text(10, 22, "A", Brush::Clear));
    expected.push_back(line(0, 56, 730, 56));
    expected.push_back(rect(120, 15, 220, 52, Brush::SkyBlue));  // 0.0 s to 1.0 s
    expected.push_back(rect(320, 15, 420, 52, Brush::SkyBlue));  // 2.0 s (B before it) to 3.0 s
    // Row B: top 40: 67.5 -> 68, 100.5 -> 100, bars 60 to 97.5 -> 98.
    expected.push_back(text(10, 68, "B", Brush::Clear));
    expected.push_back(line(0, 100, 730, 100));
    expected.push_back(rect(220, 60, 320, 98, Brush::SkyBlue));
    // Row C: top 70: 112.5 -> 112, 145.5 -> 146, bars 105 to 142.5 -> 142.
    expected.push_back(text(10, 112, "C", Brush::Clear));
    expected.push_back(line(0, 146, 730, 146));
    expected.push_back(rect(420, 105, 720, 142, Brush::SkyBlue));  // 3.0 s to 6.0 s, at W - 10

    EXPECT_EQ(d.items(), expected);
}

TEST(ChartDrawing, BarChartsLayTheirStepsOut) {
    ChartDrawing one(730, 270);
    ASSERT_TRUE(one.DoChart(ChartDrawing::BarChart1, kEvents, kLog));
    EXPECT_EQ(one.Xf, 20.0f);
    // Steps from the line before, end to end from time 0, at twice the scale.
    EXPECT_EQ(ofKind(one, Item::Rectangle, Brush::SkyBlue),
              (std::vector<Item>{rect(120, 15, 320, 52, Brush::SkyBlue), rect(320, 15, 520, 52, Brush::SkyBlue),
                                 rect(120, 60, 320, 98, Brush::SkyBlue), rect(120, 105, 720, 142, Brush::SkyBlue)}));
    EXPECT_EQ(ofKind(one, Item::Text, Brush::Clear)[0], text(8, 22, "A", Brush::Clear));
    // Marks at 0, 1, 2, 3 s: x = 120, 320, 520, 720.
    EXPECT_EQ(ofKind(one, Item::Text, Brush::Silver).size(), 4u);

    ChartDrawing two(730, 270);
    ASSERT_TRUE(two.DoChart(ChartDrawing::BarChart2, kEvents, kLog));
    // Each bar from the same event's stamp before.
    EXPECT_EQ(ofKind(two, Item::Rectangle, Brush::SkyBlue),
              (std::vector<Item>{rect(120, 15, 220, 52, Brush::SkyBlue), rect(220, 15, 420, 52, Brush::SkyBlue),
                                 rect(120, 60, 320, 98, Brush::SkyBlue), rect(120, 105, 720, 142, Brush::SkyBlue)}));
    EXPECT_EQ(ofKind(two, Item::Text, Brush::Clear)[0], text(10, 22, "A", Brush::Clear));
}

// A log line whose event is not listed draws nothing but still counts as the line before.
TEST(ChartDrawing, UnlistedEventsMoveTheStampOn) {
    const QStringList log{"000:01.0 , A", "000:02.0 , X", "000:03.0 , A", "000:06.0 , C"};
    const struct {
        qint32 chart;
        std::vector<Item> bars;
    } cases[] = {
        {ChartDrawing::BarChart1,
         {rect(120, 15, 320, 52, Brush::SkyBlue), rect(320, 15, 520, 52, Brush::SkyBlue),
          rect(120, 105, 720, 142, Brush::SkyBlue)}},
        {ChartDrawing::BarChart2,
         {rect(120, 15, 220, 52, Brush::SkyBlue), rect(220, 15, 420, 52, Brush::SkyBlue),
          rect(120, 105, 720, 142, Brush::SkyBlue)}},
        {ChartDrawing::GanttChart,
         {rect(120, 15, 220, 52, Brush::SkyBlue), rect(320, 15, 420, 52, Brush::SkyBlue),
          rect(420, 105, 720, 142, Brush::SkyBlue)}},
    };
    for (const auto& c : cases) {
        ChartDrawing d(730, 270);
        ASSERT_TRUE(d.DoChart(c.chart, kEvents, log));
        EXPECT_EQ(ofKind(d, Item::Rectangle, Brush::SkyBlue), c.bars) << c.chart;
        // Row B has its name and its line and no bar.
        EXPECT_EQ(ofKind(d, Item::Text, Brush::Clear)[1].text, "B");
    }
}

TEST(ChartDrawing, TooFewLinesDrawNothing) {
    const struct {
        QStringList events;
        QStringList log;
    } cases[] = {
        {{"A", "B"}, kLog},
        {kEvents, {"000:01.0 , A", "000:02.0 , B", "000:03.0 , A"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        ChartDrawing d(730, 270);
        EXPECT_FALSE(d.DoChart(ChartDrawing::BarChart1, c.events, c.log));
        EXPECT_TRUE(d.items().empty());
    }
}

TEST(ChartDrawing, LastStampZeroIsADivisionByZero) {
    const struct {
        qint32 width;
        const char* last;
        const char* message;
    } cases[] = {
        {730, "000:00.0 , C", "Floating point division by zero"},
        {730, "no digits , C", "Floating point division by zero"},
        {100, "000:00.0 , C", "Floating point division by zero"},
        {130, "000:00.0 , C", "Invalid floating point operation"},
    };
    for (const auto& c : cases) {
        QStringList log = kLog;
        log.last() = QString::fromLatin1(c.last);
        ChartDrawing d(c.width, 270);
        EXPECT_EQ(test_text::errorOf([&] { d.DoChart(ChartDrawing::GanttChart, kEvents, log); }), c.message)
            << c.last;
        EXPECT_EQ(d.LE, 0);
        EXPECT_TRUE(d.items().empty());
    }
}

TEST(ChartDrawing, ScalesAreSinglePrecisionAndClamped) {
    const struct {
        qint32 chart, width, height, events;
        const char* last;
        float xf, yf;
    } cases[] = {
        {ChartDrawing::BarChart2, 730, 270, 3, "000:06.0 , C", 10.0f, 1.5f},
        {ChartDrawing::BarChart1, 730, 270, 3, "000:06.0 , C", 20.0f, 1.5f},
        {ChartDrawing::GanttChart, 730, 1000, 3, "000:06.0 , C", 10.0f, 2.0f},     // 5.6 is held at 2
        {ChartDrawing::GanttChart, 730, 100, 30, "000:06.0 , C", 10.0f, 0.5f},     // 0.1 is raised to 0.5
        {ChartDrawing::GanttChart, 530, 300, 7, "000:03.0 , C", float(400.0 / 30), 1.0f},
        {ChartDrawing::GanttChart, 201, 270, 3, "000:03.0 , C", float(71.0 / 30), 1.5f},
    };
    for (const auto& c : cases) {
        ChartDrawing d(c.width, c.height);
        d.GetScale(c.chart, c.events, QString::fromLatin1(c.last));
        EXPECT_EQ(d.Xf, c.xf) << c.width << "x" << c.height;
        EXPECT_EQ(d.Yf, c.yf) << c.width << "x" << c.height;
    }
}

TEST(ChartDrawing, RoundingGoesToEvenAtDoublePrecision) {
    ChartDrawing d(600, 400);
    d.Xf = 0.5f;
    d.Yf = 2.5f;
    EXPECT_EQ(d.ScaleX(1), 120);   // 0.5 -> 0
    EXPECT_EQ(d.ScaleX(3), 122);   // 1.5 -> 2
    EXPECT_EQ(d.ScaleX(5), 122);   // 2.5 -> 2
    EXPECT_EQ(d.ScaleX(-3), 118);  // -1.5 -> -2
    EXPECT_EQ(d.ScaleY(1), 2);     // 2.5 -> 2
    EXPECT_EQ(d.ScaleY(3), 8);     // 7.5 -> 8
    // 0.1 as a 32-bit float is a little above 0.1: five of it is above one half at double
    // precision, though it would be exactly one half in single precision.
    d.Xf = 0.1f;
    EXPECT_EQ(d.ScaleX(5), 121);
}

TEST(ChartDrawing, MarkStepFollowsTheScale) {
    const struct {
        float xf;
        qint32 seconds;
    } cases[] = {{-1, 20}, {0.29f, 20}, {0.3f, 10}, {0.49f, 10}, {0.5f, 5}, {0.99f, 5}, {1, 3},
                 {1.49f, 3}, {1.5f, 2}, {2.49f, 2}, {2.5f, 1}, {100, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ChartDrawing::markStep(c.xf), c.seconds) << c.xf;
}

// At 130 pixels or less the scale does not grow: the mark at 0 is drawn and the loop ends.
TEST(ChartDrawing, NarrowClientDrawsOnlyTheMarkAtZero) {
    for (const qint32 width : {130, 129, 40}) {
        ChartDrawing d(width, 270);
        ASSERT_TRUE(d.DoChart(ChartDrawing::BarChart2, kEvents, kLog));
        EXPECT_EQ(ofKind(d, Item::Text, Brush::Silver), (std::vector<Item>{text(110, 165, "0", Brush::Silver)}))
            << width;
    }
}

// Marks closer than a pixel: each pixel column gets one mark, labelled with the last time
// that falls on it, and the loop still ends at the right edge.
TEST(ChartDrawing, DenseMarksShareAColumn) {
    QStringList log = kLog;
    log.last() = QStringLiteral("999:59.9 , C");
    ChartDrawing d(600, 270);
    ASSERT_TRUE(d.DoChart(ChartDrawing::GanttChart, kEvents, log));
    ASSERT_EQ(ChartDrawing::markStep(d.Xf), 20);
    const std::vector<Item> labels = ofKind(d, Item::Text, Brush::Silver);
    ASSERT_GT(labels.size(), 100u);
    ASSERT_LE(labels.size(), 480u);
    // 0, 20, 40 and 60 s all round to x = 120 (0.16 pixels a mark); 80 s is the first at 121.
    EXPECT_EQ(labels.front(), text(110, d.ScaleY(120) - 15, "60", Brush::Silver));
    for (std::size_t i = 1; i < labels.size(); ++i) {
        ASSERT_GT(labels[i].x1, labels[i - 1].x1);
        const qint32 seconds = labels[i].text.toInt();
        ASSERT_EQ(seconds % 20, 0);
        // The next mark would fall on another column (or past the edge).
        EXPECT_NE(d.ScaleX((seconds + 20) * 10) - 10, labels[i].x1);
    }
    EXPECT_LT(labels.back().x1 + 10, 600);
    EXPECT_GE(d.ScaleX((labels.back().text.toInt() + 20) * 10), 600);
}

}  // namespace

namespace {

// Lists loaded by mistake: 600 blank lines against 100,000 stamped lines without a name, every
// pair a match. Drawn, each chart holds steps for what its client shows, not for the pairs.
TEST(ChartDrawing, AProductOfLinesDrawsWhatTheClientShows) {
    const QStringList events(600);
    QStringList log;
    for (int i = 1; i <= 100000; ++i)
        log << time_stamp::format(i * 100) + QStringLiteral(" , ");
    for (const qint32 chart : {ChartDrawing::BarChart1, ChartDrawing::BarChart2, ChartDrawing::GanttChart}) {
        PeakMemory peak;
        ChartDrawing d(592, 522);
        ASSERT_TRUE(d.DoChart(chart, events, log));
        const qint64 risen = peak.risenMiB();
        ASSERT_EQ(d.Yf, 0.5f);
        // The rows whose top lies within the client: 35 of the 600, at 15 pixels a row.
        const std::vector<Item> names = ofKind(d, Item::Text, Brush::Clear);
        ASSERT_EQ(names.size(), 35u) << chart;
        EXPECT_LT(d.ScaleY(10 + 30 * 34), 522);
        EXPECT_GE(d.ScaleY(10 + 30 * 35), 522);
        // Every row's bars within its own rows of pixels, no more of them than the row has columns.
        std::map<qint32, int> barsPerRow;
        for (const Item& bar : ofKind(d, Item::Rectangle, Brush::SkyBlue)) {
            const qint32 row = (bar.y1 * 2 - 10) / 30;
            ASSERT_EQ(bar.y1, d.ScaleY(10 + 30 * row)) << chart;
            ASSERT_EQ(bar.y2, d.ScaleY(35 + 30 * row)) << chart;
            ++barsPerRow[row];
        }
        EXPECT_EQ(barsPerRow.size(), 35u) << chart;
        for (const auto& [row, bars] : barsPerRow)
            EXPECT_LE(bars, 592) << chart << " row " << row;
        EXPECT_LT(d.items().size(), 35u * 600 + 1000) << chart;  // were 60 million
        ::testing::Test::RecordProperty("peak_rise_MiB_chart_" + std::to_string(chart), int(risen));
        if (peak.available() && kPeakShowsWhatIsHeld) {
            EXPECT_LT(risen, 64) << chart;
        }
    }
}

// A row with up to as many bars as the client has columns keeps them as the rule gives them;
// with more, they are drawn as the columns they leave. Here the bars lie end to end and are each
// a column wide or empty (0.72 pixels a tenth): every column from 120 to 459 shows a bar's
// outline, which one bar over them all and a bar a column wide inside it draw again.
TEST(ChartDrawing, BarsBeyondTheColumnsAreDrawnAsTheirColumns) {
    const QStringList events{"A", "B", "C"};
    for (const int count : {470, 471}) {
        QStringList log;
        for (int i = 1; i <= count; ++i)
            log << time_stamp::format(i * 100) + QStringLiteral(" , A");
        ChartDrawing d(470, 270);
        ASSERT_TRUE(d.DoChart(ChartDrawing::BarChart2, events, log));
        ASSERT_LT(d.Xf, 1.0f);
        const std::vector<Item> bars = ofKind(d, Item::Rectangle, Brush::SkyBlue);
        if (count == 470) {
            ASSERT_EQ(bars.size(), 470u);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(bars[std::size_t(i)], rect(d.ScaleX(i), 15, d.ScaleX(i + 1), 52, Brush::SkyBlue)) << i;
        } else {
            ASSERT_EQ(d.ScaleX(count), 460);
            ASSERT_EQ(bars.size(), 1u + 338);
            EXPECT_EQ(bars[0], rect(120, 15, 460, 52, Brush::SkyBlue));
            for (int k = 1; k <= 338; ++k)
                ASSERT_EQ(bars[std::size_t(k)], rect(120 + k, 15, 121 + k, 52, Brush::SkyBlue)) << k;
        }
    }
}

// The rows below the client draw nothing; those above it are drawn whole.
TEST(ChartDrawing, RowsBelowTheClientAreLeftOut) {
    QStringList events;
    for (int i = 0; i < 40; ++i)
        events << QStringLiteral("E%1").arg(i);
    ChartDrawing d(730, 270);
    ASSERT_TRUE(d.DoChart(ChartDrawing::GanttChart, events, kLog));
    ASSERT_EQ(d.Yf, 0.5f);
    // Row k's top at (10 + 30 k) / 2 pixels: row 17 at 260 is the last within 270.
    const std::vector<Item> names = ofKind(d, Item::Text, Brush::Clear);
    ASSERT_EQ(names.size(), 18u);
    EXPECT_EQ(names.back(), text(10, d.ScaleY(10 + 30 * 17 + 5), "E17", Brush::Clear));
    // The axis, below them all, is still drawn.
    EXPECT_EQ(d.items()[1], line(0, d.ScaleY(41 * 30), 730, d.ScaleY(41 * 30)));
}

}  // namespace
