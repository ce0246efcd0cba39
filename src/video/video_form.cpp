#include "video/video_form.h"

#include "app/error_box.h"
#include "app/forms.h"
#include "app/menu_builder.h"
#include "app/window_tools.h"
#include "timing/main_form.h"
#include "timing/play_speed.h"
#include "video/video_panel.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Video Window"));
    setFont(window_tools::tahoma(11));
    window_tools::hideOnClose(this);  // it keeps its content
    resize(592, 350);
    Panel1 = new VideoPanel(this);
    Panel1->setGeometry(-2, 0, 329, 249);
    Panel1->installEventFilter(this);
    Panel1->setFocusPolicy(Qt::ClickFocus);
    panelPlaced();
    buildNoPictureNote();
    buildSpeedMenu();
    FormCreate();
}

void TForm2::buildNoPictureNote() {
    NoPictureNote = new QWidget(this);
    NoPictureNote->setObjectName(QStringLiteral("NoPictureNote"));
    auto* layout = new QVBoxLayout(NoPictureNote);
    layout->setSpacing(kNoteMargin);
    NoPictureCover = new QLabel(NoPictureNote);
    NoPictureCover->setObjectName(QStringLiteral("NoPictureCover"));
    NoPictureCover->setAlignment(Qt::AlignCenter);
    NoPictureText = new QLabel(NoPictureNote);
    NoPictureText->setObjectName(QStringLiteral("NoPictureText"));
    NoPictureText->setAlignment(Qt::AlignCenter);
    NoPictureText->setWordWrap(true);
    NoPictureText->setContentsMargins(kNoteMargin, 0, kNoteMargin, 0);
    layout->addWidget(NoPictureCover);
    layout->addWidget(NoPictureText);
    NoPictureNote->hide();
}

QSize TForm2::showNoPicture(const QImage& cover, QSize coverSize) {
    const bool hasCover = !cover.isNull() && !coverSize.isEmpty();
    // Alone, the line stands in a margin of its own; under a cover, just below it.
    NoPictureNote->layout()->setContentsMargins(0, hasCover ? 0 : 2 * kNoteMargin, 0, 2 * kNoteMargin);
    NoPictureCover->setVisible(hasCover);
    NoPictureCover->setPixmap(hasCover ? QPixmap::fromImage(cover.scaled(coverSize, Qt::KeepAspectRatio,
                                                                         Qt::SmoothTransformation))
                                       : QPixmap());
    NoPictureText->setText(hasCover ? QStringLiteral("This file has no picture, only sound and the cover art above.")
                                    : QStringLiteral("This file has no picture, only sound."));
    // Wide enough for the line in two rows at most, and for the cover.
    const int width = std::max(hasCover ? coverSize.width() : 0, kNoteWidth);
    const int height = NoPictureNote->layout()->hasHeightForWidth()
                           ? NoPictureNote->layout()->totalHeightForWidth(width)
                           : NoPictureNote->sizeHint().height();
    NoPictureNote->setGeometry(0, 0, width, height);
    NoPictureNote->show();
    NoPictureNote->raise();
    return NoPictureNote->size();
}

void TForm2::hideNoPicture() {
    NoPictureNote->hide();
    NoPictureCover->setPixmap(QPixmap());
}

void TForm2::buildSpeedMenu() {
    SpeedMenu = new QMenu(this);
    SpeedMenu->setObjectName(QStringLiteral("SpeedMenu"));
    auto* group = new QActionGroup(SpeedMenu);
    for (int i = 0; i < play_speed::kCount; ++i) {
        const QByteArray name = "PlaySpeed" + QByteArray::number(i);
        QAction* item = menu_builder::addItem(SpeedMenu, this, name.constData(), "", [this, i] { emit playSpeedChosen(i); });
        item->setText(play_speed::caption(i));
        item->setCheckable(true);
        group->addAction(item);
        SpeedItems << item;
    }
}

void TForm2::showPlaySpeed(int index) { SpeedItems.at(index)->setChecked(true); }

void TForm2::showSpeedMenu(QPoint globalPos) {
    emit speedMenuOpening();
    SpeedMenu->popup(globalPos);
}

void TForm2::contextMenuEvent(QContextMenuEvent* event) { showSpeedMenu(event->globalPos()); }

void TForm2::FormCreate() {
    mX = 0;
    mY = 0;
    MDown = false;
}

void TForm2::panelPlaced() {
    const QRect g = Panel1->geometry();
    placedCentre_ = QPoint(g.left() + g.width() / 2, g.top() + g.height() / 2);
    placedClient_ = size();
}

void TForm2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panel has no anchors: it keeps its size and its centre keeps its share of the client
    // area it had when it was last placed.
    if (placedClient_.width() <= 0 || placedClient_.height() <= 0)
        return;
    const int cx = qRound(double(placedCentre_.x()) * width() / placedClient_.width());
    const int cy = qRound(double(placedCentre_.y()) * height() / placedClient_.height());
    Panel1->move(cx - Panel1->width() / 2, cy - Panel1->height() / 2);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint p = mouse->position().toPoint();
            Panel1->setFocus(Qt::MouseFocusReason);  // the window's keys work from here on
            error_box::guard([&] { Panel1MouseDown(mouse->button(), mouse->modifiers(), p.x(), p.y()); });
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint p = mouse->position().toPoint();
            error_box::guard([&] { Panel1MouseMove(mouse->modifiers(), p.x(), p.y()); });
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint p = mouse->position().toPoint();
            const bool inPlace = MDown && p == QPoint(mX, mY);
            error_box::guard([&] { Panel1MouseUp(mouse->button(), mouse->modifiers(), p.x(), p.y()); });
            // A right-click on the picture is a click like any other (it ends a drag and draws
            // the picture again) and then opens the window's context menu; a drag with the right
            // button only pans.
            if (mouse->button() == Qt::RightButton && inPlace)
                showSpeedMenu(mouse->globalPosition().toPoint());
            return true;
        }
        case QEvent::ContextMenu:
            return true;  // the release opens the menu, once the click has done its work
        case QEvent::FocusOut:
            heldKeys_.clear();  // the releases of keys held now go elsewhere
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::Panel1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, qint32 X, qint32 Y) {
    VidLoc.Left = Panel1->x();
    VidLoc.Top = Panel1->y();
    mX = X;
    mY = Y;
    MDown = true;
}

void TForm2::Panel1MouseMove(Qt::KeyboardModifiers, qint32, qint32) {}

void TForm2::Panel1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, qint32 X, qint32 Y) {
    // After a failed load that followed a good one, no video is open: the panel stays put
    // and there is no picture to refresh.
    if (MDown && !Form1->videoLost()) {
        Panel1->move(VidLoc.Left + X - mX, Panel1->y());
        Panel1->move(Panel1->x(), VidLoc.Top + Y - mY);
        panelPlaced();
        Form1->DoOneTime();  // draws the picture in its new place, when a video is loaded
    }
    MDown = false;
}

// ---- Keys ----

namespace {

// The physical key: a modifier pressed while a key is held changes its code, not its scan code.
// Events made by a program may carry no scan code; their key code stands in.
int keyId(const QKeyEvent& key) {
    return key.nativeScanCode() != 0 ? int(key.nativeScanCode()) | (1 << 30) : key.key();
}

}  // namespace

void TForm2::keyPressEvent(QKeyEvent* event) {
    const bool newPress = heldKeys_.press(keyId(*event), event->timestamp(), event->isAutoRepeat());
    // What a key asks for runs in the handlers its signal is wired to, each guarded there.
    if (!videoKey(*event, newPress))
        QWidget::keyPressEvent(event);
}

void TForm2::keyReleaseEvent(QKeyEvent* event) {
    heldKeys_.release(keyId(*event), event->timestamp());
    QWidget::keyReleaseEvent(event);
}

void TForm2::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        heldKeys_.clear();  // the releases of keys held now go to another window
    QWidget::changeEvent(event);
}

bool TForm2::videoKey(const QKeyEvent& key, bool newPress) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    // A held key repeats only the single-frame steps and the zoom; a repeated toggle would switch
    // play or stepping on and off, a repeated logging key would log one line after another, and
    // the jumps a held key queued up behind each other would go on after it is let go.
    const bool once = newPress;
    const int code = key.key();
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (code) {
    case Qt::Key_Space:
        if (once)
            emit playKeyPressed();
        return true;
    case Qt::Key_Right:
    case Qt::Key_Left: {
        const qint32 frames = code == Qt::Key_Right ? +1 : -1;
        if (shift) {
            if (once)
                emit runKeyPressed(frames);
        } else if (once) {
            heldStep_.keyId = 0;  // a step still waiting for an earlier hold is not taken
            emit stepKeyPressed(frames);
        } else {
            stepWhileHeld(keyId(key), frames);
        }
        return true;
    }
    case Qt::Key_Home:
        if (once)
            emit zeroKeyPressed();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (once)
            emit jumpKeyPressed(code == Qt::Key_Up ? kShortJumpMs : -kShortJumpMs);
        return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
        // The next slower or faster play speed.
        if (once)
            emit speedStepKeyPressed(code == Qt::Key_BracketRight ? 1 : -1);
        return true;
    case Qt::Key_Backspace:
        if (once)
            emit playSpeedChosen(play_speed::kNormal);
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
        // Five seconds on into the video, or back, as Page Down and Page Up go through a text.
        if (once)
            emit jumpKeyPressed(code == Qt::Key_PageDown ? kLongJumpMs : -kLongJumpMs);
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // the unshifted + key
        emit zoomKeyPressed(+1);
        return true;
    case Qt::Key_Minus:
        emit zoomKeyPressed(-1);
        return true;
    default:
        break;
    }
    // 1 to 9 and 0 log the first ten lines of the event list, a to z the next twenty-six.
    int line = -1;
    if (code >= Qt::Key_1 && code <= Qt::Key_9)
        line = code - Qt::Key_1;
    else if (code == Qt::Key_0)
        line = 9;
    else if (code >= Qt::Key_A && code <= Qt::Key_Z)
        line = 10 + (code - Qt::Key_A);
    if (line < 0)
        return false;
    if (once)
        emit logKeyPressed(line);
    return true;
}

void TForm2::stepWhileHeld(int keyId, qint32 frames) {
    // A step takes a while; the repeats that came meanwhile, and the key's release, are
    // delivered together once it is done. Stepping once for each of them would go on long
    // after the key is up. The step is taken after all events at hand have been delivered:
    // once, and only if the key is still down then.
    heldStep_.keyId = keyId;
    heldStep_.frames = frames;
    if (heldStep_.posted)
        return;
    heldStep_.posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            heldStep_.posted = false;
            if (heldStep_.keyId == 0 || !heldKeys_.isDown(heldStep_.keyId))
                return;
            emit stepKeyPressed(heldStep_.frames);
        },
        Qt::QueuedConnection);
}
