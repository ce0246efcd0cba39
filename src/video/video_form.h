#pragma once
// The video window: the panel the media player draws into, drag-to-pan of that panel, and keys
// for the transport, the zoom and logging while the eyes stay on the picture. The keys and the
// speed menu only say what they ask for, as signals; the window set wires them to the main and
// the event window.
#include "video/held_keys.h"
#include "video/media_player.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

class QLabel;
class QMenu;
class VideoPanel;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    VideoPanel* Panel1;
    // Shown in the panel's place for media without a picture (sound only): the cover art where
    // the file has one, above a line saying that the file has no picture. Hidden otherwise.
    QWidget* NoPictureNote;
    QLabel* NoPictureCover;
    QLabel* NoPictureText;
    // The context menu of the picture and of the window around it: the speeds Play plays at,
    // the one in force checked.
    QMenu* SpeedMenu;
    QList<QAction*> SpeedItems;  // slowest first, as play_speed::kSpeeds

    // Fields.
    qint32 mX = 0;
    qint32 mY = 0;
    bool MDown = false;
    TRect VidLoc;

    void FormCreate();
    // Drag-to-pan; the button and the keyboard state are not looked at.
    void Panel1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qint32 X, qint32 Y);
    void Panel1MouseMove(Qt::KeyboardModifiers Shift, qint32 X, qint32 Y);
    void Panel1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qint32 X, qint32 Y);

    // How far Up and Down, and Page Down and Page Up, jump.
    static constexpr qint32 kShortJumpMs = 1000;
    static constexpr qint32 kLongJumpMs = 5000;

    // Records where the panel now sits: its centre and the client size. Resizing the window
    // then keeps the centre at the same fraction of the client area.
    void panelPlaced();

    // Checks the speed menu's item of this play speed (an index of play_speed::kSpeeds).
    void showPlaySpeed(int index);

    // Shows the note of media without a picture, with the cover art (null: none) at `coverSize`,
    // and returns the client size it takes. Hidden again by hideNoPicture().
    QSize showNoPicture(const QImage& cover, QSize coverSize);
    void hideNoPicture();

signals:
    // What the keys ask for. A key held down asks once, except the single-frame steps and the
    // zoom, which go on while it is held.
    void playKeyPressed();                  // Space: the Play button
    void zeroKeyPressed();                  // Home: the Zero button
    void runKeyPressed(qint32 direction);   // Shift+Right, Shift+Left: the Forward or Backward button
    void stepKeyPressed(qint32 frames);     // Right, Left: one frame on or back
    void jumpKeyPressed(qint32 ms);         // Up, Down, Page Down, Page Up
    void speedStepKeyPressed(int steps);    // ] and [: the next faster or slower play speed
    void zoomKeyPressed(int direction);     // + and -
    void logKeyPressed(int line);           // 1 to 9, 0, a to z: that line (from 0) of the event list
    // The speed menu's choice, and Backspace's (normal speed): an index of play_speed::kSpeeds.
    void playSpeedChosen(int index);
    // The speed menu is about to show; its item of the speed in force is to be checked.
    void speedMenuOpening();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildNoPictureNote();
    // The note's width without a cover, and its margins, in pixels.
    static constexpr int kNoteWidth = 280;
    static constexpr int kNoteMargin = 8;
    void buildSpeedMenu();
    void showSpeedMenu(QPoint globalPos);
    // Runs the command of a key of this window; false when the key has none here. `newPress`
    // is false for the presses a held key repeats.
    bool videoKey(const QKeyEvent& key, bool newPress);
    // A held arrow steps on: one step for the repeats that came in one go, taken once they have
    // all been seen, and none once the key is seen released.
    void stepWhileHeld(int keyId, qint32 frames);

    HeldKeys heldKeys_;
    struct HeldStep {
        int keyId = 0;
        qint32 frames = 0;
        bool posted = false;
    };
    HeldStep heldStep_;

    QPoint placedCentre_;
    QSize placedClient_;
};
