#include "analysis/chart_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace chart_painter {
namespace {

// Clear has no colour of its own and falls through to silver, so a caller that wants no box must
// test for Clear first, as the text case does.
QColor colourOf(ChartDrawing::Brush brush) {
    return brush == ChartDrawing::Brush::SkyBlue ? kSkyBlue : kSilver;
}

// Fills the pixels from (left, top) up to, not including, (right, bottom), kept inside the
// device so that far-off coordinates cost nothing.
void fill(QPainter& painter, const QRect& bounds, qint64 left, qint64 top, qint64 right, qint64 bottom,
          const QColor& colour) {
    // Edges are 64-bit so that adding 1 to a coordinate near the qint32 limit can't overflow;
    // after clamping they fit an int again. QRect::right() is the last column inside, hence the +
    // 1.
    left = std::max<qint64>(left, bounds.left());
    top = std::max<qint64>(top, bounds.top());
    right = std::min<qint64>(right, qint64(bounds.right()) + 1);
    bottom = std::min<qint64>(bottom, qint64(bounds.bottom()) + 1);
    if (left >= right || top >= bottom)
        return;
    painter.fillRect(QRect(int(left), int(top), int(right - left), int(bottom - top)), colour);
}

// The part of a text that can show from x on a device `width` pixels wide. Laying a text out
// takes time and memory by its length (a name of a million characters, a binary file loaded as
// the list, took seconds), so a long one is cut where its first characters already reach past
// the right edge by more than the widest glyph; a text of up to kLongText characters is drawn
// whole.
QString shownPart(const QString& text, const QFontMetrics& metrics, int x, int width) {
    constexpr qsizetype kLongText = 2000;
    if (text.size() <= kLongText)
        return text;
    const qint64 reach = qint64(width) - x + metrics.maxWidth();
    for (qsizetype length = kLongText; length < text.size(); length *= 2) {
        if (text.at(length - 1).isHighSurrogate())
            ++length;  // not between the halves of a character
        QString part = text.left(length);
        if (metrics.horizontalAdvance(part) >= reach)
            return part;
    }
    return text;
}

}  // namespace

void paint(QPainter& painter, const ChartDrawing& drawing, const QFont& font, const QColor& textColour) {
    const QRect bounds = painter.viewport();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QColor black(Qt::black);
    for (const ChartDrawing::Item& item : drawing.items()) {
        switch (item.kind) {
        case ChartDrawing::Item::Rectangle: {
            const qint64 l = std::min(item.x1, item.x2), r = std::max(item.x1, item.x2);
            const qint64 t = std::min(item.y1, item.y2), b = std::max(item.y1, item.y2);
            if (l == r || t == b)
                break;  // an empty rectangle draws nothing
            fill(painter, bounds, l, t, r, b, colourOf(item.brush));
            fill(painter, bounds, l, t, r, t + 1, black);
            fill(painter, bounds, l, b - 1, r, b, black);
            fill(painter, bounds, l, t, l + 1, b, black);
            fill(painter, bounds, r - 1, t, r, b, black);
            break;
        }
        case ChartDrawing::Item::Line: {
            if (item.y1 == item.y2) {
                const qint64 from = item.x1 <= item.x2 ? item.x1 : qint64(item.x2) + 1;
                const qint64 to = item.x1 <= item.x2 ? item.x2 : qint64(item.x1) + 1;
                fill(painter, bounds, from, item.y1, to, qint64(item.y1) + 1, black);
            } else if (item.x1 == item.x2) {
                const qint64 from = item.y1 <= item.y2 ? item.y1 : qint64(item.y2) + 1;
                const qint64 to = item.y1 <= item.y2 ? item.y2 : qint64(item.y1) + 1;
                fill(painter, bounds, item.x1, from, qint64(item.x1) + 1, to, black);
            } else {
                painter.setPen(QPen(black, 1));
                painter.drawLine(item.x1, item.y1, item.x2, item.y2);
            }
            break;
        }
        case ChartDrawing::Item::Text: {
            // The text is drawn as it stands, one character after another: a tab takes one
            // character's room, where Qt's text layout would jump to the next tab stop.
            QString text = item.text;
            text.replace(QLatin1Char('\t'), QLatin1Char(' '));
            text = shownPart(text, metrics, item.x1, bounds.right() + 1);
            const QRect box(item.x1, item.y1, metrics.horizontalAdvance(text), metrics.height());
            if (item.brush != ChartDrawing::Brush::Clear)
                painter.fillRect(box, colourOf(item.brush));
            painter.setPen(textColour);
            painter.drawText(QPoint(item.x1, item.y1 + metrics.ascent()), text);
            break;
        }
        }
    }
}

QImage render(const ChartDrawing& drawing, const QFont& font, const QColor& textColour) {
    // A QImage with a zero side is null and can't be painted on, so each side is at least 1.
    QImage image(std::max(drawing.width(), 1), std::max(drawing.height(), 1), QImage::Format_RGB32);
    image.fill(kSilver);
    QPainter painter(&image);
    paint(painter, drawing, font, textColour);
    return image;
}

}  // namespace chart_painter
