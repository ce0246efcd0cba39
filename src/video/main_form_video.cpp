// The main window's video commands: Browse Files, Load Video, Enter in the file-name line, zoom.
#include "timing/main_form.h"

#include "app/file_dialog.h"
#include "app/forms.h"
#include "base/app_error.h"
#include "video/video_form.h"
#include "video/video_panel.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <algorithm>
#include <utility>

void TForm1::MFBrowseFilesClick() {
    // A file dialog opened while the video works would run its own loop inside that command.
    transport_->submit([this] { browseFiles(); });
}

void TForm1::browseFiles() {
    file_dialog::Request request;
    request.kind = file_dialog::Kind::Open;
    request.parent = this;
    request.filter = QStringLiteral("*.avi videos|*.avi|*.wmv videos|*.wmv|*.mpg videos|*.mpg");
    request.proposedName = OpenDialog1FileName;
    const std::optional<QString> chosen = file_dialog::run(request);
    if (!chosen)
        return;
    OpenDialog1FileName = *chosen;
    Edit1->setText(*chosen);
    MFLoadFileClick();
}

namespace {

// The media service's reason, after the file's name, as the list and log files' load messages
// give theirs: after a failed load the main window still shows the video loaded before, and a
// reload of a file cut short since must say which file failed.
AppError cannotOpenVideo(const QString& fileName, QString reason) {
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return AppError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason));
}

}  // namespace

void TForm1::MFLoadFileClick() {
    transport_->submit([this] { loadVideo(); });
}

void TForm1::loadVideo() {
    const QFileInfo file(Edit1->text());
    if (Edit1->text().isEmpty() || !file.exists() || !file.isFile())
        return;
    MediaPlayer1->FileName = Edit1->text();
    MediaPlayer1->setDisplay(Form2->Panel1);
    Form2->hideNoPicture();  // the earlier file is closed by the open, whatever comes of it
    try {
        MediaPlayer1->Open();
    } catch (const AppError& error) {
        // The earlier video is closed now: a play or a stepping that was running on it has
        // nothing left to run on.
        if (Loaded)
            transport_->toRest();
        throw cannotOpenVideo(MediaPlayer1->FileName, error.message());
    }

    TRect rect;  // stays all zeros for media without a picture
    MediaPlayer1->readDisplayRect(rect);
    VidDisp = rect;
    Label7->setText(QStringLiteral("%1 X %2").arg(VidDisp.width()).arg(VidDisp.height()));

    // A picture too large for the screen opens at a Zoom step that shows all of it; the
    // user's own Zoom choices then scale from the native size as ever.
    const qint32 zoom = zoomThatFits(QSize(VidDisp.width(), VidDisp.height()));
    TRect shown = VidDisp;
    if (zoom != 100) {
        shown.Right = shown.Left + qint32(qint64(VidDisp.width()) * zoom / 100);
        shown.Bottom = shown.Top + qint32(qint64(VidDisp.height()) * zoom / 100);
        MediaPlayer1->setDisplayRect(shown);
        Label3->setText(QStringLiteral("%1%").arg(zoom));
    }

    // Media without a picture ask for a client area of no size. A window of no size is taken
    // off the screen, where "Video" could not bring it back, and one of a pixel says nothing:
    // the window says that the file has no picture instead, and shows its cover art where it
    // has one, at the Zoom step that fits as a video's picture.
    QSize client(shown.width(), shown.height());
    if (VidDisp.width() <= 0 || VidDisp.height() <= 0) {
        const QImage cover = MediaPlayer1->coverArt();
        const qint32 coverZoom = zoomThatFits(cover.size());
        client = Form2->showNoPicture(cover, QSize(qint32(qint64(cover.width()) * coverZoom / 100),
                                                   qint32(qint64(cover.height()) * coverZoom / 100)));
    }
    Form2->resize(client.width(), Form2->height());
    Form2->resize(Form2->width(), client.height());
    Form2->Panel1->move(0, Form2->Panel1->y());
    Form2->Panel1->move(Form2->Panel1->x(), 0);
    Form2->Panel1->resize(shown.width(), Form2->Panel1->height());
    Form2->Panel1->resize(Form2->Panel1->width(), shown.height());
    Form2->panelPlaced();

    MediaPlayer1->TimeFormat = TMPTimeFormats::tfFrames;
    const qint32 reportedFrames = MediaPlayer1->Length();
    MediaPlayer1->TimeFormat = TMPTimeFormats::tfMilliseconds;
    LenMS = MediaPlayer1->Length();
    LenSe = LenMS / 1000;
    showFrameCount(reportedFrames);
    showLength();

    MediaPlayer1->AutoRewind = true;
    MediaPlayer1->setNotify(true);
    MediaPlayer1->setWait(false);
    MediaPlayer1->setPosition(0);
    setTrackBarPosition(0);
    TrackBar1->setMaximum(LenSe);

    ButtonForward->setEnabled(true);
    ButtonBackward->setEnabled(true);
    ButtonPLAY->setEnabled(true);
    ButtonZERO->setEnabled(true);
    TimeWithVideo->setChecked(true);
    TimeVideo = true;
    Loaded = true;
    StopForward();
    StopPlay();
    DoOneTime();
}

qint32 TForm1::zoomThatFits(QSize native) const {
    const QScreen* screen = this->screen();
    if (!screen || native.isEmpty())
        return 100;
    // The video window stands right of this window, its top level with this window's top.
    const QRect free = screen->availableGeometry();
    const QRect beside = frameGeometry();
    const int left = std::max(free.left(), beside.right() + 1);
    const int top = std::max(free.top(), beside.top());
    // The video window's frame around its client area, once a window manager has framed it.
    const QSize frame = Form2->frameGeometry().size() - Form2->size();
    const QSize room(free.right() + 1 - left - frame.width(), free.bottom() + 1 - top - frame.height());
    for (const qint32 percent : {100, 75, 50}) {
        const QSize scaled(qint32(qint64(native.width()) * percent / 100),
                           qint32(qint64(native.height()) * percent / 100));
        if (scaled.width() <= room.width() && scaled.height() <= room.height())
            return percent;
    }
    return 25;
}

void TForm1::showFrameCount(qint32 reported) {
    LenFr = reported;
    // A figure of more than 50 frames a second that the container states is taken for a wrong
    // one. A count of the frames themselves stands: a 59.94 fps video has that many frames. A
    // video shorter than one second has no whole second to divide by: its count stands too.
    if (LenSe > 0 && LenFr / LenSe > 50 && !MediaPlayer1->frameCountIsExact())
        LenFr = LenSe * 30;
    Label4->setText(QStringLiteral("%1 frames").arg(LenFr));
}

void TForm1::showLength() {
    // The length label names the time of the last frame, the time a click on it logs, as the
    // frame label counts the frames one steps through. A file's stated length runs to the end of
    // its longest stream from its own start: a clip cut without re-encoding into Matroska or
    // MPEG-TS, whose sound starts before its first frame, read 000:08.1 with its last frame at
    // 000:08.0.
    const qint32 last = MediaPlayer1->lastFrameMs();
    Label5->setText(SetFrameDisplay(last >= 0 ? last : LenMS));
}

void TForm1::frameCountArrived() {
    if (!MediaPlayer1->isOpen())
        return;
    const TMPTimeFormats format = MediaPlayer1->TimeFormat;
    MediaPlayer1->TimeFormat = TMPTimeFormats::tfFrames;
    const qint32 reported = MediaPlayer1->Length();
    MediaPlayer1->TimeFormat = format;
    showFrameCount(reported);
    showLength();
}

void TForm1::videoFileChanged() {
    reportShortEnd(QStringLiteral("The video file has changed since it was loaded:\n%1\n\n"
                                  "It was cut short or overwritten, and its picture stops at %2 of %3. "
                                  "Load the video again to go on with it."),
                   Label5->text());
}

void TForm1::videoEndedShort() {
    // Of the length the file states: what the frames of what is left would give says nothing.
    reportShortEnd(QStringLiteral("The video file cannot be read to its end:\n%1\n\n"
                                  "Its picture stops at %2 of %3; the rest of the file is damaged or missing. "
                                  "Time stamps taken now name the last frame shown."),
                   SetFrameDisplay(LenMS));
}

void TForm1::reportShortEnd(const QString& message, const QString& length) {
    if (!MediaPlayer1->isOpen())
        return;
    // The play's end has put the transport at rest. The counter shows where the picture
    // stands, the time a logging click now takes.
    const qint32 stopped = MediaPlayer1->Position();
    if (TimeVideo && !Playing && !Step)
        Label1->setText(SetFrameDisplay(stopped));
    throw AppError(message.arg(QDir::toNativeSeparators(MediaPlayer1->FileName), SetFrameDisplay(stopped), length));
}

void TForm1::ZoomChange(qint32 N) {
    transport_->submit([this, N] { zoomTo(N); });
}

void TForm1::zoomTo(qint32 N) {
    if (!Loaded)
        return;
    // After a failed load that followed a good one there is no picture to scale.
    if (!MediaPlayer1->isOpen())
        return;
    Label3->setText(QStringLiteral("%1%").arg(N));
    TRect rect = VidDisp;
    const qint32 width = qint32(qint64(VidDisp.width()) * N / 100);
    const qint32 height = qint32(qint64(VidDisp.height()) * N / 100);
    rect.Right = rect.Left + width;
    rect.Bottom = rect.Top + height;
    MediaPlayer1->setDisplayRect(rect);
    Form2->Panel1->resize(width, Form2->Panel1->height());
    Form2->Panel1->resize(Form2->Panel1->width(), height);
    Form2->panelPlaced();
    if (!Playing)
        DoOneTime();
}

void TForm1::ZoomStep(int direction) {
    if (!Loaded || !MediaPlayer1->isOpen() || VidDisp.width() <= 0)
        return;
    // The Zoom menu's steps from small to large; the current one is read from the panel, since a
    // load restores the native size without touching the zoom label.
    const std::pair<qint32, QAction*> steps[] = {{25, MZoom25},   {50, MZoom50},   {75, MZoom75},  {100, MZoom100},
                                                 {150, MZoom150}, {200, MZoom200}, {300, MZoom300}};
    const qint64 now = Form2->Panel1->width();
    const auto scaled = [this](qint32 percent) { return qint64(VidDisp.width()) * percent / 100; };
    QAction* next = nullptr;
    if (direction > 0) {
        for (const auto& [percent, item] : steps)
            if (!next && scaled(percent) > now)
                next = item;
    } else {
        for (const auto& [percent, item] : steps)
            if (scaled(percent) < now)
                next = item;
    }
    if (next)
        next->trigger();
}

void TForm1::Edit1KeyPress(QChar key) {
    if (key == QChar(13))
        MFLoadFileClick();
}
