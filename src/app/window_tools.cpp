#include "app/window_tools.h"

#include <QCloseEvent>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>

namespace window_tools {
namespace {

// Turns the window's close events into a hide; the event is ignored, so the window stays.
class HideOnClose : public QObject {
public:
    explicit HideOnClose(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::Close)
            return false;
        window_->hide();
        event->ignore();
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

QFont tahoma(int pixels, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void placeFrame(QWidget* window, QPoint topLeft) {
    // Until its native window exists, a top-level widget's position is that of its frame. Once
    // it exists, QWidget::move works out the inner position from the frame Qt has seen so far,
    // which is none until the window manager has framed the window, and it sends nothing when
    // the window seems to stand there already. So after the move, which keeps the widget's own
    // record up to date at once, the native window asks for its frame's place: the window
    // manager puts the frame there (north-west gravity) whether it has framed the window yet
    // or not.
    window->move(topLeft);
    if (QWindow* native = window->windowHandle())
        native->setFramePosition(topLeft);
}

void placeAndShow(QWidget* window, QPoint topLeft) {
    placeFrame(window, topLeft);
    window->show();
    window->raise();
}

void hideOnClose(QWidget* window) { window->installEventFilter(new HideOnClose(window)); }

}  // namespace window_tools
