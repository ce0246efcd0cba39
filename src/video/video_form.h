#pragma once
// The video window: the panel the media player draws into.
#include <QWidget>

class VideoPanel;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    VideoPanel* Panel1;

    void FormCreate();

protected:
    void closeEvent(QCloseEvent* event) override;
};
