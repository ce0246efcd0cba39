/*
 * Builds the main timing window and connects its buttons, menus, slider and media player signals
 * to a Transport object that does the playing, stepping and counting. User actions that touch the
 * video are wrapped in jobs and handed to transport_->submit, while timer ticks and the player's
 * end notice go straight to the transport. The window also passes itself to the transport, and its
 * show methods put counter text, slider seconds and button captions back on the widgets. The
 * player and transport must exist before the controls are built, because the controls connect to
 * their signals. The other windows are placed relative to this window's outer frame.
 */
#include "timing/main_form.h"

#include "app/error_box.h"
#include "app/menu_builder.h"
#include "app/forms.h"
#include "app/window_tools.h"
#include "base/int32.h"
#include "help/help_form.h"
#include "logger/event_form.h"
#include "timing/clock.h"
#include "timing/play_speed.h"
#include "timing/rate_table.h"
#include "timing/time_stamp.h"
#include "video/media_player_bar.h"
#include "video/video_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QWindow>
#include <algorithm>

namespace {

using window_tools::tahoma;

// The place is in the parent's coordinates and fixed, since no layout manages these widgets; text
// longer than the width is cut unless wordWrap is set.
QLabel* makeLabel(QWidget* parent, const char* name, const QRect& place, const char* caption,
                  const QFont& font, bool wordWrap = false) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(wordWrap);
    label->setFont(font);
    return label;
}

// Pass enabled as false for a button that must wait for a state set later; the two stepping
// buttons start that way until TimeWithVideoClick turns them on.
QPushButton* makeButton(QWidget* parent, const char* name, const QRect& place, const char* caption,
                        const QFont& font, bool enabled = true) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setFont(font);
    button->setEnabled(enabled);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The order matters: the media adapter needs the player, the transport needs the adapter, and
// Timer1 is the transport's own timer, which buildControls then connects. The menus come before
// the fixed size because the menu bar's height is part of it, and the reset comes last, once all
// the widgets exist.
TForm1::TForm1(MediaDevice* device, Clock* clock, QWidget* parent)
    : QMainWindow(parent), clock_(clock), playSpeed_(play_speed::kNormal) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Cuemark"));
    setFont(tahoma(11));
    MediaPlayer1 = new TMediaPlayer(device, this);
    transportMedia_ = std::make_unique<PlayerTransportMedia>(*MediaPlayer1, *this);
    transport_ = new Transport(transportState_, *transportMedia_, *this, *clock_, this);
    Timer1 = transport_->timer();
    buildControls();
    buildMenus();
    // The client area lies below the menu bar, so the window's inner height is the sum of both.
    // FormShow later replaces this height with one worked out from the outer frame.
    setFixedSize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
    layout()->activate();  // the client area takes its size now, not at the first show
    FormCreate();
}

void TForm1::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    Edit1 = new QLineEdit(client);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(8, 8, 277, 24);
    Edit1->setFont(tahoma(13));
    Edit1->installEventFilter(this);

    Label2 = makeLabel(client, "Label2", {291, 24, 70, 16}, "10 FPS", tahoma(13), true);
    Label4 = makeLabel(client, "Label4", {79, 45, 90, 16}, "Frames", tahoma(13));
    Label7 = makeLabel(client, "Label7", {8, 47, 65, 16}, "Size", tahoma(11));
    ButtonZERO = makeButton(client, "ButtonZERO", {191, 47, 70, 20}, "Zero", tahoma(13));
    // Disabled at first, as is Backward: stepping needs both a loaded video and timing with the
    // video.
    ButtonForward = makeButton(client, "ButtonForward", {291, 46, 70, 25}, "Forward", tahoma(13), false);
    Label5 = makeLabel(client, "Label5", {79, 67, 90, 16}, "Seconds", tahoma(13, true));
    Label3 = makeLabel(client, "Label3", {8, 69, 65, 16}, "100%", tahoma(13), true);
    ButtonPLAY = makeButton(client, "ButtonPLAY", {191, 73, 70, 30}, "Play", tahoma(15, true));
    ButtonBackward = makeButton(client, "ButtonBackward", {291, 77, 70, 25}, "Backward", tahoma(13), false);
    Label1 = makeLabel(client, "Label1", {79, 89, 90, 18}, "Counter", tahoma(15, true));

    TrackBar1 = new TrackBar(client);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(-1, 123, 370, 28);
    // The bar counts whole seconds, so 70000 reaches 19 h 26 min 40 s. A value set outside the
    // range is held at the nearer end by the slider.
    TrackBar1->setRange(0, 70000);
    TrackBar1->setValue(0);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    // The bar seeks once a drag ends, not on every pixel of it.
    TrackBar1->setTracking(false);

    // The media player's control on the window: its button bar.
    auto* mediaPlayerBar = new MediaPlayerBar(client);
    // This object name belongs to the button bar, whereas the member MediaPlayer1 points to the
    // player itself; a lookup by name therefore finds the bar.
    mediaPlayerBar->setObjectName(QStringLiteral("MediaPlayer1"));
    mediaPlayerBar->setGeometry(8, 168, 253, 20);

    // Each call puts its second widget right after its first, so the calls must follow the chain
    // from start to end. The Tab order differs from the order in which the widgets were created.
    setTabOrder(mediaPlayerBar, Edit1);
    setTabOrder(Edit1, ButtonForward);
    setTabOrder(ButtonForward, ButtonBackward);
    setTabOrder(ButtonBackward, ButtonPLAY);
    setTabOrder(ButtonPLAY, TrackBar1);
    setTabOrder(TrackBar1, ButtonZERO);

    error_box::connect(ButtonPLAY, &QPushButton::clicked, this, [this] { ButtonPLAYClick(); });
    error_box::connect(ButtonZERO, &QPushButton::clicked, this, [this] { ButtonZEROClick(); });
    error_box::connect(ButtonForward, &QPushButton::clicked, this, [this] { ButtonForwardClick(); });
    error_box::connect(ButtonBackward, &QPushButton::clicked, this, [this] { ButtonBackwardClick(); });
    // The timer belongs to the transport, and its tick comes back to it through Timer1Timer, so
    // that the tick takes the same error_box connection as the clicks.
    error_box::connect(Timer1, &IntervalTimer::tick, this, [this] { Timer1Timer(); });
    error_box::connect(MediaPlayer1, &TMediaPlayer::OnNotify, this, [this] { MediaPlayer1Notify(); });
    error_box::connect(MediaPlayer1, &TMediaPlayer::frameCountChanged, this, [this] { frameCountArrived(); });
    error_box::connect(MediaPlayer1, &TMediaPlayer::fileChanged, this, [this] { videoFileChanged(); });
    error_box::connect(MediaPlayer1, &TMediaPlayer::playEndedShort, this, [this] { videoEndedShort(); });
    // Every change of the bar's value runs the change handler; so does a user action that
    // leaves the value as it was (a step against either end, a click on the handle).
    QObject::connect(TrackBar1, &QSlider::valueChanged, this, [this] { trackBarChanged(); });
    QObject::connect(TrackBar1, &TrackBar::actedWithoutChange, this, [this] { trackBarChanged(); });
    // Before the change it leads to.
    QObject::connect(TrackBar1, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderNoAction)
            transport_->userSeeksWithBar();
    });
}

// Each item's handler is a lambda of its own type, which is why addItem takes it as auto. The
// strings with numbers in their names are object names; the captions are what the user sees.
void TForm1::buildMenus() {
    auto addMenu = [this](const char* name, const char* caption) {
        return menu_builder::addMenu(menuBar(), name, caption);
    };
    auto addItem = [this](QMenu* menu, const char* name, const char* caption, auto handler) {
        return menu_builder::addItem(menu, this, name, caption, handler);
    };

    Files1 = addMenu("Files1", " Files ");
    MFBrowseFiles = addItem(Files1, "MFBrowseFiles", "Browse Files", [this] { MFBrowseFilesClick(); });
    MFLoadFile = addItem(Files1, "MFLoadFile", "Load Video", [this] { MFLoadFileClick(); });
    TimeWithVideo = addItem(Files1, "TimeWithVideo", "Time With Video", [this] { TimeWithVideoClick(); });
    TimeWithVideo->setCheckable(true);

    Video1 = addMenu("Video1", " Zoom ");
    // Reset and 100% run the same call, so a change to one needs the same change to the other.
    MZReset = addItem(Video1, "MZReset", "Reset", [this] { ZoomChange(100); });
    MZoom300 = addItem(Video1, "MZoom300", "300%", [this] { ZoomChange(300); });
    MZoom200 = addItem(Video1, "MZoom200", "200%", [this] { ZoomChange(200); });
    MZoom150 = addItem(Video1, "MZoom150", "150%", [this] { ZoomChange(150); });
    MZoom100 = addItem(Video1, "MZoom100", "100%", [this] { ZoomChange(100); });
    MZoom75 = addItem(Video1, "MZoom75", "75%", [this] { ZoomChange(75); });
    MZoom50 = addItem(Video1, "MZoom50", "50%", [this] { ZoomChange(50); });
    MZoom25 = addItem(Video1, "MZoom25", "25%", [this] { ZoomChange(25); });

    Speed1 = addMenu("Speed1", " Speed ");
    // The argument is a row code for rate_table::forCode, not a rate: 30 FPS passes 7 and 2 FPS
    // passes 1. Caption and code must be kept in step by hand.
    M30FPS = addItem(Speed1, "M30FPS", "30 FPS", [this] { SpeedChange(7); });
    M15FPS = addItem(Speed1, "M15FPS", "15 FPS", [this] { SpeedChange(6); });
    M10FPS = addItem(Speed1, "M10FPS", "10 FPS", [this] { SpeedChange(5); });
    M8FPS = addItem(Speed1, "M8FPS", "8 FPS", [this] { SpeedChange(4); });
    M6FPS = addItem(Speed1, "M6FPS", "6 FPS", [this] { SpeedChange(3); });
    M4FPS = addItem(Speed1, "M4FPS", "4 FPS", [this] { SpeedChange(2); });
    M2FPS = addItem(Speed1, "M2FPS", "2 FPS", [this] { SpeedChange(1); });

    Logs1 = addMenu("Logs1", " Windows ");
    MLVideo = addItem(Logs1, "MLVideo", "Video", [this] { MLVideoClick(); });
    MLEventList = addItem(Logs1, "MLEventList", "Event List", [this] { MLEventListClick(); });
    MLTables = addItem(Logs1, "MLTables", "Tables", [this] { MLTablesClick(); });
    MLCharts = addItem(Logs1, "MLCharts", "Charts", [this] { MLChartsClick(); });
    MFShowHelp = addItem(Logs1, "MFShowHelp", "Show Help", [this] { MFShowHelpClick(); });
}

// ---- Start-up and window set ----

void TForm1::FormCreate() { transport_->reset(); }

// Only the first show arranges the windows; hiding and showing this one again leaves them where
// the user has moved them.
void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        error_box::guard([this] { FormShow(); });
    }
}

// Runs at the first show and at most once more, from event(), when a frame first appears. It must
// therefore give the right result when repeated, which it does by working from the current frame
// each time.
void TForm1::FormShow() {
    // The outer height becomes 200: what the frame adds is taken off the window itself.
    const int frameExtra = frameGeometry().height() - height();
    // With a frame that adds 28 pixels the inside becomes 172 high; with no frame yet it becomes
    // the full 200.
    setFixedHeight(200 - frameExtra);
    // After the resize: resizing makes Qt place the window by its inside again.
    window_tools::placeFrame(this, QPoint(0, 0));
    // The frame's outer size, without waiting for the window system to report the new height.
    const QRect outer(QPoint(0, 0), QSize(frameGeometry().width(), 200));
    window_tools::placeAndShow(Form2, window_tools::rightOf(outer));
    window_tools::placeAndShow(Form4, window_tools::below(outer));
}

bool TForm1::event(QEvent* event) {
    // A window manager frames the window only once it is mapped, after FormShow has run with
    // no frame to measure. The first time a frame shows up, the arrangement is made again by
    // it; without a window manager there is never a frame and FormShow's arrangement stands.
    const bool geometryChanged = event->type() == QEvent::Move || event->type() == QEvent::Resize;
    if (geometryChanged && shown_ && !arrangedByFrame_ && windowHandle() &&
        !windowHandle()->frameMargins().isNull()) {
        // Set before FormShow, which resizes and moves the window and so can bring further Move
        // and Resize events back into this method. Set afterwards, those would start the
        // arrangement again from within itself.
        arrangedByFrame_ = true;
        error_box::guard([this] { FormShow(); });
    }
    return QMainWindow::event(event);
}

void TForm1::keyReleaseEvent(QKeyEvent* event) {
    FormKeyUp(event->key());
    QMainWindow::keyReleaseEvent(event);
}

void TForm1::FormKeyUp(int) {}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program; nothing is saved. exit() ends the event loop
    // at once; quit() would first ask every other window to close, and they refuse (they hide).
    event->accept();
    QCoreApplication::exit(0);
}

void TForm1::MLVideoClick() { window_tools::placeAndShow(Form2, window_tools::rightOf(frameGeometry())); }

void TForm1::MLEventListClick() { window_tools::placeAndShow(Form4, window_tools::below(frameGeometry())); }

void TForm1::MLTablesClick() { Form4->ShowLogTableClick(); }

void TForm1::MLChartsClick() { Form4->ShowBarChartClick(); }

void TForm1::MFShowHelpClick() { window_tools::placeAndShow(Form3, window_tools::below(frameGeometry())); }

// Passes each character of a key press in Edit1 to Edit1KeyPress, one guarded call per character,
// so an error in one does not escape into Qt's event handling. Keys without text, such as the
// arrows, make no call. The event then goes on to the base class, so the edit box still receives
// the key.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        for (const QChar c : text)
            error_box::guard([this, c] { Edit1KeyPress(c); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Time stamp text ----

QString TForm1::SetFrameDisplay(qint32 N) const { return time_stamp::format(N); }

// ---- Counter and transport ----

void TForm1::showCounter(const QString& text) { Label1->setText(text); }

// Moving the bar normally emits valueChanged, which leads through trackBarChanged to the
// transport's barChanged. With quiet the bar's signals are blocked until this method returns, so
// only the display moves. A blocker given a null pointer blocks nothing, and setting the value the
// bar already has emits nothing in either case.
void TForm1::showBarSecond(qint32 seconds, bool quiet) {
    const QSignalBlocker blocker(quiet ? TrackBar1 : nullptr);
    setTrackBarPosition(seconds);
}

void TForm1::showPlaying(bool playing) { ButtonPLAY->setText(playing ? QStringLiteral("Stop") : QStringLiteral("Play")); }

// A positive direction marks Forward and a negative one Backward as the button that stops. The
// opposite button is not touched, so going from +1 to -1 needs a call with 0 between, or both
// would read Stop.
void TForm1::showStepping(int direction) {
    if (direction == 0) {
        ButtonForward->setText(QStringLiteral("Forward"));
        ButtonBackward->setText(QStringLiteral("Backward"));
        return;
    }
    (direction > 0 ? ButtonForward : ButtonBackward)->setText(QStringLiteral("Stop"));
}

void TForm1::runReportingErrors(const std::function<void()>& job) { error_box::guard(job); }

void TForm1::StopForward() { transport_->stopStepping(); }

void TForm1::StopPlay() { transport_->stopPlay(); }

void TForm1::ButtonPLAYClick() {
    transport_->submit([this] { transport_->playOrStop(); });
}

void TForm1::ButtonStepClick(int frames) {
    transport_->submit([this, frames] { transport_->stepAtRate(frames); });
}

void TForm1::ButtonForwardClick() { ButtonStepClick(+1); }

void TForm1::ButtonBackwardClick() { ButtonStepClick(-1); }

// The sign picks the button to check, and 0 counts as backward. The check is inside the job, so it
// sees the buttons as they are when the job runs, not when the step was asked for.
void TForm1::StepOneFrame(qint32 frames) {
    transport_->submit([this, frames] {
        // Only where the stepping buttons work.
        if ((frames > 0 ? ButtonForward : ButtonBackward)->isEnabled())
            transport_->stepOneFrame(frames);
    });
}

bool TForm1::canGoToTime() const { return TimeVideo && transport_->videoOpen(); }

// The transport takes the target as a function; here the time is known beforehand, so the function
// just returns it. JumpBy uses the same call with a target that depends on the position.
void TForm1::GoToTime(qint32 ms) {
    transport_->submit([this, ms] { transport_->stopAndRestAtOrAfter([ms] { return ms; }); });
}

void TForm1::JumpBy(qint32 ms) {
    // From where the video stands once a play is stopped.
    transport_->submit([this, ms] {
        // The sum is made in 64 bits and then clamped, because two 32-bit values can overflow:
        // 2147483000 + 5000 gives 2147488000, which becomes 2147483647. A jump back past the
        // start, such as 1000 - 5000, is passed on as -4000.
        transport_->stopAndRestAtOrAfter([this, ms] { return int32::clamped(qint64(MediaPlayer1->Position()) + ms); });
    });
}

void TForm1::setPlaySpeed(int index) {
    transport_->submit([this, index] {
        // Zero steps from the index given; the result is used below as an index into kSpeeds, so
        // it must lie within that table.
        playSpeed_ = play_speed::stepped(index, 0);
        // A play going on goes on at the new speed.
        MediaPlayer1->setSpeed(play_speed::kSpeeds[playSpeed_].factor);
    });
}

void TForm1::ButtonZEROClick() {
    transport_->submit([this] { transport_->zero(); });
}

void TForm1::TimeWithVideoClick() {
    transport_->submit([this] {
        const bool on = !TimeVideo;
        // A click on a checkable item has already flipped its mark, so the mark is set again from
        // the wanted state rather than left to match it by chance.
        TimeWithVideo->setChecked(on);
        // With timing by video off, Play and Zero work and the stepping buttons do not. With it
        // on, all four work if a video is loaded and none does otherwise.
        const bool videoButtons = !on || Loaded;
        ButtonPLAY->setEnabled(videoButtons);
        ButtonZERO->setEnabled(videoButtons);
        ButtonForward->setEnabled(on && Loaded);
        ButtonBackward->setEnabled(on && Loaded);
        transport_->setTimeWithVideo(on);
    });
}

void TForm1::setTrackBarPosition(int seconds) { TrackBar1->setValue(seconds); }

// AppError is caught inside the job, wherever submit runs it, because the bar has to stop
// repeating before the message box opens.
void TForm1::trackBarChanged() {
    transport_->submit([this] {
        try {
            TrackBar1Change();
        } catch (const AppError& error) {
            // One box for one change: the bar must not repeat the action behind the box.
            TrackBar1->stopRepeating();
            error_box::report(error.message());
        }
    });
}

// The value is read when the job runs, so a job that had to wait acts on where the bar stands by
// then.
void TForm1::TrackBar1Change() { transport_->barChanged(TrackBar1->value()); }

void TForm1::Timer1Timer() { transport_->tick(); }

void TForm1::DoOneTime() { transport_->armRefresh(); }

// True when a video counts as loaded but the player no longer has it open.
bool TForm1::videoLost() const { return Loaded && !MediaPlayer1->isOpen(); }

void TForm1::MediaPlayer1Notify() { transport_->playReachedEnd(); }

QString TForm1::GetMediaPlayerPosition() { return transport_->reading(); }

void TForm1::whenVideoFree(std::function<void()> job) { transport_->submit(std::move(job)); }

// Empty unless the timing follows an open video; callers must be ready for that, as stampNow is.
std::optional<ShownFrame> TForm1::shownFrame() {
    if (!canGoToTime())
        return std::nullopt;
    return MediaPlayer1->shownFrame();
}

TForm1::Stamp TForm1::stampNow() {
    // The stamp is made from the frame's own time, the position the counter reads: read once,
    // so that text and frame name the same frame while the video plays.
    const std::optional<ShownFrame> frame = shownFrame();
    // Without a frame the stamp takes the counter's reading as its text and carries no frame.
    if (!frame)
        return {GetMediaPlayerPosition(), std::nullopt};
    return {SetFrameDisplay(int32::clamped(frame->ms)), frame};
}

// ---- Step rate ----

void TForm1::SpeedChange(qint32 M) {
    // One table row supplies the interval and the label, so Rate, the timer and Label2 always
    // change together.
    const rate_table::Rate row = rate_table::forCode(M);
    Rate = row.intervalMs;
    // A different interval restarts the period of a running timer, while choosing the rate already
    // in use leaves the current period alone.
    Timer1->setInterval(row.intervalMs);
    Label2->setText(QString::fromLatin1(row.label));
}
