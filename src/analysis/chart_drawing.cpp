#include "analysis/chart_drawing.h"

#include "base/app_error.h"
#include "base/int32.h"
#include "timing/time_stamp.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// A bar of a row: the x coordinates of its two ends, in the order the chart's rule gives them.
// The bars of one row share their top and bottom.
using Bar = std::pair<qint32, qint32>;

// The product at double precision, rounded to the nearest integer with ties to the even one.
// Far-off values are held at a billion pixels: they lie outside any window either way.
qint32 roundScaled(qint32 value, float scale) {
    constexpr double kFar = 1e9;
    double product = double(value) * double(scale);
    if (product > kFar)
        product = kFar;
    if (product < -kFar)
        product = -kFar;
    return static_cast<qint32>(std::nearbyint(product));
}

// The bars of a row whose event has the log lines `mine`, by the rule of chart `tab`, in the
// order they are drawn.
std::vector<Bar> ruleBars(const ChartDrawing& d, qint32 tab, const std::vector<qint32>& mine,
                          const std::vector<event_table::LogEntry>& log) {
    std::vector<Bar> bars;
    bars.reserve(mine.size());
    qint32 t1 = 0;  // the previous stamp the rule measures from
    qint32 lef = 0;
    for (const qint32 j : mine) {
        const qint32 t2 = log[std::size_t(j)].tenths;
        const qint32 before = j > 0 ? log[std::size_t(j) - 1].tenths : 0;
        if (tab == ChartDrawing::BarChart1 || tab == ChartDrawing::GanttChart)
            t1 = before;  // every log line moves the previous stamp on
        if (tab == ChartDrawing::GanttChart)
            lef = before;
        const qint32 wid = int32::wrappingSub(t2, t1);
        bars.emplace_back(d.ScaleX(lef), d.ScaleX(int32::wrappingAdd(lef, wid)));
        if (tab == ChartDrawing::BarChart1 || tab == ChartDrawing::BarChart2)
            lef = int32::wrappingAdd(lef, wid);
        t1 = t2;
    }
    return bars;
}

// Bars that share their top and bottom, drawn in order, leave in each pixel column the look of
// the last bar that covers it: black from top to bottom where that bar has its left or right
// outline, blue between a black top and bottom row elsewhere. This gives the bars that leave the
// same pixels on `columns` columns from x = 0 and are no more than the columns: one bar a run of
// covered columns, then a bar one column wide (all outline) a black column inside the run.
std::vector<Bar> barsOfTheColumns(const std::vector<Bar>& bars, qint32 columns) {
    enum Look : quint8 { Bare, Outline, Inside };
    std::vector<quint8> look(std::size_t(columns), Bare);
    // The first column at or after c that no later bar covers yet; the bars go last to first, so
    // each column is settled once.
    std::vector<qint32> next(std::size_t(columns) + 1);
    std::iota(next.begin(), next.end(), 0);
    const auto open = [&next](qint32 c) {
        while (next[std::size_t(c)] != c) {
            next[std::size_t(c)] = next[std::size_t(next[std::size_t(c)])];
            c = next[std::size_t(c)];
        }
        return c;
    };
    for (auto bar = bars.rbegin(); bar != bars.rend(); ++bar) {
        const qint64 left = std::min(bar->first, bar->second);
        const qint64 right = std::max(bar->first, bar->second);
        if (left == right)
            continue;  // an empty bar draws nothing
        const qint32 to = qint32(std::clamp<qint64>(right, 0, columns));
        for (qint32 c = open(qint32(std::clamp<qint64>(left, 0, columns))); c < to; c = open(c)) {
            look[std::size_t(c)] = c == left || c == right - 1 ? Outline : Inside;
            next[std::size_t(c)] = c + 1;
        }
    }
    std::vector<Bar> out;
    for (qint32 c = 0; c < columns;) {
        if (look[std::size_t(c)] == Bare) {
            ++c;
            continue;
        }
        qint32 end = c;
        while (end < columns && look[std::size_t(end)] != Bare)
            ++end;
        // A run begins and ends with a bar's outline, unless the client's edge cuts it: then its
        // bar reaches a column past that edge, where its outline is not seen.
        out.emplace_back(look[std::size_t(c)] == Outline ? c : c - 1,
                         look[std::size_t(end) - 1] == Outline ? end : end + 1);
        for (qint32 k = c + 1; k < end - 1; ++k) {
            if (look[std::size_t(k)] == Outline)
                out.emplace_back(k, k + 1);
        }
        c = end;
    }
    return out;
}

}  // namespace

ChartDrawing::ChartDrawing(qint32 clientWidth, qint32 clientHeight)
    : width_(clientWidth), height_(clientHeight) {}

qint32 ChartDrawing::ScaleX(qint32 X) const { return roundScaled(X, Xf) + 120; }

qint32 ChartDrawing::ScaleY(qint32 Y) const { return roundScaled(Y, Yf); }

void ChartDrawing::rectangle(qint32 x1, qint32 y1, qint32 x2, qint32 y2) {
    items_.push_back({Item::Rectangle, x1, y1, x2, y2, brush, {}});
}

void ChartDrawing::textOut(qint32 x, qint32 y, const QString& text) {
    items_.push_back({Item::Text, x, y, 0, 0, brush, text});
}

void ChartDrawing::ScaleRectangle(qint32 A, qint32 B, qint32 C, qint32 D) {
    rectangle(ScaleX(A), ScaleY(B), ScaleX(C), ScaleY(D));
}

void ChartDrawing::ScaleLine(qint32 A, qint32 B, qint32 C, qint32 D) {
    items_.push_back({Item::Line, A, B, C, D, Brush::Clear, {}});
}

qint32 ChartDrawing::markStep(float xf) {
    const double x = xf;
    if (x < 0.3)
        return 20;
    if (x < 0.5)
        return 10;
    if (x < 1)
        return 5;
    if (x < 1.5)
        return 3;
    if (x < 2.5)
        return 2;
    return 1;
}

void ChartDrawing::GetScale(qint32 tab, qint32 eventCount, const QString& lastLogLine) {
    LE = time_stamp::parse(time_stamp::field(lastLogLine, 1));
    if (LE == 0) {
        throw AppError(width_ == 130 ? QStringLiteral("Invalid floating point operation")
                                     : QStringLiteral("Floating point division by zero"));
    }
    Xf = static_cast<float>(double(width_ - 130) / double(LE));
    if (tab == BarChart1)
        Xf = Xf + Xf;
    Yf = static_cast<float>(double(height_) / (double(eventCount + 3) * 30));
    if (!(Yf >= 0.5f))
        Yf = 0.5f;
    if (Yf > 2)
        Yf = 2;
}

void ChartDrawing::ChartGrid(qint32 lastEventRow) {
    const qint32 step = markStep(Xf);
    const qint32 bot = ScaleY((lastEventRow + 2) * 30);

    brush = Brush::Silver;
    rectangle(0, 0, width_, height_);
    ScaleLine(0, bot, width_, bot);

    // Marks from time 0 until one would reach the right edge. Marks that round to the column
    // of the one before are drawn once, with the later label, which is what overdrawing would
    // leave on the screen. A scale that does not grow (a client 130 pixels wide or less, or a
    // stamp that reads as negative) has only the mark at 0.
    qint64 seconds = 0;
    qint32 x = ScaleX(0);
    qint32 pendingX = x;
    qint64 pendingSeconds = 0;
    const auto flush = [&] {
        ScaleLine(pendingX, 0, pendingX, bot);
        textOut(pendingX - 10, bot - 15, QString::number(pendingSeconds));
    };
    while (true) {
        if (Xf <= 0)
            break;
        seconds += step;
        const qint64 tenths = seconds * 10;
        if (tenths > std::numeric_limits<qint32>::max())
            break;
        x = ScaleX(static_cast<qint32>(tenths));
        if (x >= width_)
            break;
        if (x != pendingX) {
            flush();
            pendingX = x;
        }
        pendingSeconds = seconds;
    }
    flush();
}

bool ChartDrawing::DoChart(qint32 tab, const QStringList& events, const QStringList& logLines) {
    const qint32 n = qint32(events.size());
    const qint32 m = qint32(logLines.size());
    if (n < 3 || m < 4)
        return false;

    GetScale(tab, n, logLines.last());
    ChartGrid(n - 1);

    const std::vector<event_table::LogEntry> log = event_table::parseLog(logLines);
    const event_table::EventLines lines(events, log);

    // Drawn only as far as the client shows: the rows from the one whose top falls below the
    // client draw nothing on it. A row with more bars than the client has columns is drawn as
    // the columns its bars leave, and equal event lines have the same bars, worked out once.
    const qint32 shownWidth = std::max(width_, 1);
    const qint32 shownHeight = std::max(height_, 1);
    QHash<qint32, std::vector<Bar>> barsOf;  // by the first equal event line
    const qint32 nameX = tab == BarChart1 ? 8 : 10;
    for (qint32 k = 0; k < n; ++k) {
        const qint32 top = 10 + 30 * k;
        if (ScaleY(top) >= shownHeight)
            break;
        brush = Brush::Clear;
        textOut(nameX, ScaleY(top + 5), events[k]);
        const qint32 under = ScaleY(top + 27);
        ScaleLine(0, under, width_, under);

        brush = Brush::SkyBlue;
        auto bars = barsOf.constFind(lines.firstEqual(k));
        if (bars == barsOf.constEnd()) {
            const std::vector<qint32>& mine = lines.of(k);
            std::vector<Bar> made = ruleBars(*this, tab, mine, log);
            if (made.size() > std::size_t(shownWidth))
                made = barsOfTheColumns(made, shownWidth);
            bars = barsOf.insert(lines.firstEqual(k), std::move(made));
        }
        const qint32 y1 = ScaleY(top);
        const qint32 y2 = ScaleY(top + 25);
        for (const Bar& bar : bars.value())
            rectangle(bar.first, y1, bar.second, y2);
    }
    return true;
}
