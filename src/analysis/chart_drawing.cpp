#include "analysis/chart_drawing.h"

#include "base/app_error.h"
#include "base/int32.h"
#include "timing/time_stamp.h"

#include <cmath>
#include <limits>

namespace {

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

    const qint32 nameX = tab == BarChart1 ? 8 : 10;
    for (qint32 k = 0; k < n; ++k) {
        const qint32 top = 10 + 30 * k;
        brush = Brush::Clear;
        textOut(nameX, ScaleY(top + 5), events[k]);
        const qint32 under = ScaleY(top + 27);
        ScaleLine(0, under, width_, under);

        brush = Brush::SkyBlue;
        qint32 t1 = 0;  // the previous stamp the rule measures from
        qint32 lef = 0;
        for (const qint32 j : lines.of(k)) {
            const qint32 t2 = log[std::size_t(j)].tenths;
            const qint32 before = j > 0 ? log[std::size_t(j) - 1].tenths : 0;
            if (tab == BarChart1 || tab == GanttChart)
                t1 = before;  // every log line moves the previous stamp on
            if (tab == GanttChart)
                lef = before;
            const qint32 wid = int32::wrappingSub(t2, t1);
            ScaleRectangle(lef, top, int32::wrappingAdd(lef, wid), top + 25);
            if (tab == BarChart1 || tab == BarChart2)
                lef = int32::wrappingAdd(lef, wid);
            t1 = t2;
        }
    }
    return true;
}
