// The charts' pixels against every bar of the rule drawn one after another: a row of more bars
// than the client has columns, and rows below the client, are left out or drawn as their columns,
// and the window shows exactly what all the bars would leave.
#include "analysis/chart_drawing.h"
#include "analysis/chart_painter.h"
#include "app/window_tools.h"
#include "base/int32.h"
#include "fixtures/peak_memory.h"
#include "timing/time_stamp.h"

#include <QImage>
#include <QSize>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The chart as the rules of the three charts draw it, a bar for every log line of every row,
// through the drawing's own scales and steps. The event names are left out: the cases' names
// are blanks, which draw no pixels.
ChartDrawing everyBar(qint32 tab, QSize client, const QStringList& events, const QStringList& log) {
    ChartDrawing d(client.width(), client.height());
    const qint32 n = qint32(events.size());
    d.GetScale(tab, n, log.last());
    d.ChartGrid(n - 1);
    for (qint32 k = 0; k < n; ++k) {
        const qint32 top = 10 + 30 * k;
        const qint32 under = d.ScaleY(top + 27);
        d.ScaleLine(0, under, client.width(), under);
        d.brush = ChartDrawing::Brush::SkyBlue;
        qint32 t1 = 0;
        qint32 lef = 0;
        for (const QString& line : log) {
            const qint32 t2 = time_stamp::parse(time_stamp::field(line, 1));
            const qint32 wid = int32::wrappingSub(t2, t1);
            const bool mine = time_stamp::field(line, 2) == events[k];
            if (mine)
                d.ScaleRectangle(lef, top, int32::wrappingAdd(lef, wid), top + 25);
            if (tab == ChartDrawing::GanttChart) {
                t1 = t2;
                lef = t2;
            } else if (mine) {
                lef = int32::wrappingAdd(lef, wid);
                t1 = t2;
            } else if (tab == ChartDrawing::BarChart1) {
                t1 = t2;
            }
        }
    }
    return d;
}

qsizetype barsIn(const ChartDrawing& d) {
    qsizetype bars = 0;
    for (const ChartDrawing::Item& item : d.items())
        bars += item.kind == ChartDrawing::Item::Rectangle && item.brush == ChartDrawing::Brush::SkyBlue;
    return bars;
}

quint32 next(quint32& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

TEST(ChartPixels, AreThoseOfEveryBar) {
    // Blank lines and lines of no-break and figure spaces (other events whose names show
    // nothing) against a log that is mostly without a name.
    const QString nbsp = QString(QChar(0x00A0));
    const QString figure = QString(QChar(0x2007));
    QStringList events;
    for (int i = 0; i < 50; ++i)
        events << (i % 7 == 3 ? nbsp : i % 11 == 5 ? figure : QString());
    const auto logOf = [&](int lines, bool inOrder, quint32 seed) {
        QStringList log;
        for (int j = 1; j <= lines; ++j) {
            const quint32 r = next(seed);
            const qint32 ms = inOrder ? j * 700 + qint32(r % 700) : qint32(r % 2000000);
            QString stamp = time_stamp::format(ms);
            if (!inOrder && r % 97 == 0)
                stamp = QString::number(r);  // digits that read as a far-off time
            const quint32 which = next(seed) % 10;
            const QString name = which < 6 ? QString() : which < 8 ? nbsp : which < 9 ? figure : QStringLiteral("X");
            log << stamp + QStringLiteral(" , ") + name;
        }
        return log;
    };
    const struct {
        const char* what;
        QSize client;
        QStringList log;
    } cases[] = {
        {"stamps in time order, rows below the client", {592, 522}, logOf(1500, true, 7)},
        {"stamps out of order and far off", {300, 200}, logOf(1500, false, 11)},
        {"a client too narrow for a scale", {100, 300}, logOf(800, false, 13)},
        {"every row within a tall client", {700, 1600}, logOf(1200, true, 17)},
    };
    const QFont font = window_tools::tahoma(11);
    for (const auto& c : cases) {
        for (const qint32 tab : {ChartDrawing::BarChart1, ChartDrawing::BarChart2, ChartDrawing::GanttChart}) {
            SCOPED_TRACE(std::string(c.what) + ", chart " + std::to_string(tab));
            ChartDrawing drawn(c.client.width(), c.client.height());
            ASSERT_TRUE(drawn.DoChart(tab, events, c.log));
            const ChartDrawing all = everyBar(tab, c.client, events, c.log);
            ASSERT_LT(barsIn(drawn), barsIn(all)) << "rows are left out or drawn as their columns";
            EXPECT_TRUE(chart_painter::render(drawn, font, Qt::black) == chart_painter::render(all, font, Qt::black));
        }
    }
}

// Event names of four million characters (a binary file loaded as the list, one without line
// breaks): each is drawn as far as it shows, as its first characters are, without laying the
// rest out.
TEST(ChartPixels, ALongNameIsDrawnAsFarAsItShows) {
    quint32 seed = 5;
    QString name;
    name.reserve(4'000'000);
    while (name.size() < 4'000'000)
        name += QChar(char16_t(0x21 + next(seed) % 0xDE));  // Latin-1 letters and signs
    QStringList longNames;
    QStringList firstCharacters;
    for (const QString& end : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        longNames << name + end;
        firstCharacters << name.left(1999);
    }
    const QStringList log{"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "000:06.0 , C"};
    const QFont font = window_tools::tahoma(11);
    ChartDrawing shortly(592, 522);
    ASSERT_TRUE(shortly.DoChart(ChartDrawing::GanttChart, firstCharacters, log));
    const QImage expected = chart_painter::render(shortly, font, Qt::black);

    ChartDrawing drawing(592, 522);
    ASSERT_TRUE(drawing.DoChart(ChartDrawing::GanttChart, longNames, log));
    PeakMemory peak;
    const QImage image = chart_painter::render(drawing, font, Qt::black);
    const qint64 risen = peak.risenMiB();
    EXPECT_TRUE(image == expected);
    // Laid out whole, the names took over a hundred megabytes, and seconds.
    ::testing::Test::RecordProperty("render_peak_rise_MiB", int(risen));
    if (peak.available() && kPeakShowsWhatIsHeld) {
        EXPECT_LT(risen, 16);
    }
}

}  // namespace
