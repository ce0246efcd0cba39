#pragma once
// The main window: file-name line, counter, transport buttons, progress bar, step rate label,
// and the Files, Zoom, Speed and Windows menus. It owns the timing state and the media player.
#include "timing/interval_timer.h"
#include "timing/track_bar.h"
#include "timing/transport.h"
#include "video/media_player.h"
#include "video/player_transport_media.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class Clock;

class TForm1 : public QMainWindow, private TransportView {
    Q_OBJECT
    // Before the fields below that name its parts.
    TransportState transportState_;

public:
    // Neither the device nor the clock is owned.
    TForm1(MediaDevice* device, Clock* clock, QWidget* parent = nullptr);

    // Controls.
    QLineEdit* Edit1;
    QLabel* Label2;
    QLabel* Label4;
    QLabel* Label7;
    QPushButton* ButtonZERO;
    QPushButton* ButtonForward;
    QLabel* Label5;
    QLabel* Label3;
    QPushButton* ButtonPLAY;
    QPushButton* ButtonBackward;
    QLabel* Label1;
    TrackBar* TrackBar1;
    TMediaPlayer* MediaPlayer1;
    IntervalTimer* Timer1;

    // Menus and their items.
    QMenu* Files1;
    QAction* MFBrowseFiles;
    QAction* MFLoadFile;
    QAction* TimeWithVideo;
    QMenu* Video1;
    QAction* MZReset;
    QAction* MZoom300;
    QAction* MZoom200;
    QAction* MZoom150;
    QAction* MZoom100;
    QAction* MZoom75;
    QAction* MZoom50;
    QAction* MZoom25;
    QMenu* Speed1;
    QAction* M30FPS;
    QAction* M15FPS;
    QAction* M10FPS;
    QAction* M8FPS;
    QAction* M6FPS;
    QAction* M4FPS;
    QAction* M2FPS;
    QMenu* Logs1;
    QAction* MLVideo;
    QAction* MLEventList;
    QAction* MLTables;
    QAction* MLCharts;
    QAction* MFShowHelp;

    // Fields.
    TRect VidDisp;
    qint32& Rate = transportState_.stepIntervalMs;
    qint32 LenFr = 0;
    qint32 LenMS = 0;
    qint32 LenSe = 0;
    // The transport's state (see Transport), by the window's names.
    bool& Playing = transportState_.playing;
    bool& Step = transportState_.stepping;
    qint64& StartTime = transportState_.startTimeNs;  // clock reading at the last press of Play, in nanoseconds
    bool& TimeVideo = transportState_.timeWithVideo;
    bool& Loaded = transportState_.loaded;
    bool& OneTime = transportState_.refreshPending;
    QString OpenDialog1FileName;  // the open-file dialog offers the file chosen last time

    // Start-up and window set.
    void FormCreate();
    void FormShow();
    void FormKeyUp(int key);
    void MLVideoClick();
    void MLEventListClick();
    void MLTablesClick();
    void MLChartsClick();
    void MFShowHelpClick();

    // Time stamp text.
    QString SetFrameDisplay(qint32 N) const;

    // Counter and transport.
    void ButtonPLAYClick();
    void ButtonZEROClick();
    void ButtonForwardClick();
    void ButtonBackwardClick();
    void TimeWithVideoClick();
    void TrackBar1Change();
    void Timer1Timer();
    void MediaPlayer1Notify();
    void StopForward();
    void StopPlay();
    void DoOneTime();
    // A load failed after a good one: a video was loaded and none is open now.
    bool videoLost() const;
    QString GetMediaPlayerPosition();
    // The frame shown, in time-with-video mode with a video open; nothing otherwise (the wall
    // clock of No-Video mode names no frame, nor does a video whose frame rate is unknown).
    std::optional<ShownFrame> shownFrame();
    // The time stamp a click logs now (GetMediaPlayerPosition) and the frame it was taken on,
    // read once, so that the two agree while the video plays.
    struct Stamp {
        QString text;
        std::optional<ShownFrame> frame;
    };
    Stamp stampNow();

    // Runs `job` now, or once the video is done with the command under way, in order with the
    // transport's commands: a click sent over the accessibility bus comes during one, and a time
    // stamp taken after a command names the frame it left.
    void whenVideoFree(std::function<void()> job);

    // Step rate.
    void SpeedChange(qint32 M);

    // Video loading and zoom: in src/video/main_form_video.cpp, beside the video window.
    void MFBrowseFilesClick();
    void MFLoadFileClick();
    void Edit1KeyPress(QChar key);
    void ZoomChange(qint32 N);
    // The frame count, counted after the load, replaces the one the load showed, and the
    // length shown names the last frame it found.
    void frameCountArrived();
    // The video file was cut short or overwritten while it played: the play has ended where
    // the picture stopped; the counter shows that place and the user is told why.
    void videoFileChanged();
    void videoEndedShort();
    // A play that ran out short of the length: the counter names the frame shown, and the
    // message (%1 the file, %2 where the picture stopped, %3 the length) says why.
    void reportShortEnd(const QString& message, const QString& length);

    // Keys of the video window.
    // Stops play or stepping and moves the picture one frame (+1 or -1) at once, the counter and
    // the bar following; only where the stepping buttons work.
    void StepOneFrame(qint32 frames);
    // Reviewing the log against the video: a logged time can be gone to, and the video jumps
    // by whole seconds, in time-with-video mode with a video open.
    bool canGoToTime() const;
    // Stops play or stepping and brings the picture to rest on the first frame at or after `ms`,
    // the frame on which a click logs that time stamp again; the counter and the bar follow.
    void GoToTime(qint32 ms);
    // The same, `ms` after (or, negative, before) the frame shown, within the media's two ends.
    void JumpBy(qint32 ms);
    // The speed Play plays the video at (an index into play_speed::kSpeeds); time stamps, the
    // counter and the bar stay in the video's own time. A load keeps it.
    int playSpeed() const { return playSpeed_; }
    void setPlaySpeed(int index);
    // Runs the Zoom menu's next larger (+1) or smaller (-1) step from the picture's size now
    // (with the zoom, in src/video/main_form_video.cpp).
    void ZoomStep(int direction);

    // The size the window is designed for, below its menu bar.
    static constexpr int kClientWidth = 380;
    static constexpr int kClientHeight = 252;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void ButtonStepClick(int frames);
    void browseFiles();   // Browse Files, once the video is free
    void loadVideo();     // Load Video, once the video is free
    void zoomTo(qint32 N);  // a Zoom step, once the video is free
    // The percentage a picture of this native size opens at: 100, or the largest smaller step
    // of the Zoom menu at which the video window fits the screen's free area beside this window.
    qint32 zoomThatFits(QSize native) const;
    // LenFr from the media's reported count, corrected as the load does, shown in Label4.
    void showFrameCount(qint32 reported);
    // Label5: the time of the video's last frame, once the count of its frames has found it;
    // LenMS, the length the file states, until then.
    void showLength();
    // Sets the bar as the program does: a change of position runs TrackBar1Change.
    void setTrackBarPosition(int seconds);
    // Runs TrackBar1Change for a change of the bar or a user action on it.
    void trackBarChanged();

    // The transport's controls.
    void showCounter(const QString& text) override;
    void showBarSecond(qint32 seconds, bool quiet) override;
    void showPlaying(bool playing) override;
    void showStepping(int direction) override;
    void runReportingErrors(const std::function<void()>& job) override;

    Clock* clock_;
    std::unique_ptr<PlayerTransportMedia> transportMedia_;
    Transport* transport_;
    bool shown_ = false;
    bool arrangedByFrame_ = false;  // FormShow has run again once a window manager framed us
    int playSpeed_;
};
