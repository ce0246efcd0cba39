#pragma once
// The three charts as a list of drawing steps in pixels: rectangles (filled, outlined black),
// lines (black, end point left out) and texts (top-left corner given, on a silver box or on
// none). One painter turns the list into pixels; tests read the list.
#include "analysis/event_table.h"

#include <QString>
#include <QStringList>
#include <vector>

class ChartDrawing {
public:
    enum class Brush { Clear, Silver, SkyBlue };

    struct Item {
        enum Kind { Rectangle, Line, Text };
        Kind kind;
        qint32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // a text uses only (x1, y1)
        Brush brush = Brush::Clear;             // a rectangle's fill, a text's box
        QString text;
        bool operator==(const Item&) const = default;
    };

    // Which chart DoChart draws.
    enum Chart : qint32 { BarChart1 = 1, BarChart2 = 2, GanttChart = 3 };

    // The client area the chart is planned for, in pixels.
    ChartDrawing(qint32 clientWidth, qint32 clientHeight);

    qint32 width() const { return width_; }
    qint32 height() const { return height_; }

    // Draws chart `tab` from the two lists. Returns false and draws nothing when there are
    // fewer than 3 event lines or fewer than 4 log lines. Throws AppError with the arithmetic
    // error's text when the last log line's stamp is 0.
    // The steps are those of what the client shows, whatever the lists (a list of blank lines
    // against a log without names makes a bar of every pair): the rows whose top lies below the
    // client are left out, and a row with more bars than the client has columns gets, in place
    // of its bars, the fewer that leave the same pixels.
    bool DoChart(qint32 tab, const QStringList& events, const QStringList& logLines);

    // Scales for chart `tab` with n event lines and the last log line `lastLogLine`.
    void GetScale(qint32 tab, qint32 eventCount, const QString& lastLogLine);
    // The background, the time axis and the second marks; the argument is the last event
    // row's index.
    void ChartGrid(qint32 lastEventRow);
    // Time in tenths to x; layout units to y.
    qint32 ScaleX(qint32 X) const;
    qint32 ScaleY(qint32 Y) const;
    // A rectangle with corners in tenths (A, C) and layout units (B, D), in the current brush.
    void ScaleRectangle(qint32 A, qint32 B, qint32 C, qint32 D);
    // A line between two points given in pixels.
    void ScaleLine(qint32 A, qint32 B, qint32 C, qint32 D);

    // The mark step in seconds for a horizontal scale.
    static qint32 markStep(float xf);

    qint32 LE = 0;   // the last log line's stamp, tenths of a second
    float Xf = 0;    // pixels per tenth of a second
    float Yf = 0;    // pixels per layout unit
    Brush brush = Brush::Clear;

    const std::vector<Item>& items() const { return items_; }

private:
    void rectangle(qint32 x1, qint32 y1, qint32 x2, qint32 y2);
    void textOut(qint32 x, qint32 y, const QString& text);

    qint32 width_;
    qint32 height_;
    std::vector<Item> items_;
};
