#pragma once
// The button bar of the main window's media player (MediaPlayer1 on the window). The player
// itself (TMediaPlayer) draws nothing; this widget stands where the control stands.
#include <QWidget>

class MediaPlayerBar : public QWidget {
    Q_OBJECT
public:
    explicit MediaPlayerBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
