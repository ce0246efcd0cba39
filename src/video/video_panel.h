#pragma once
// Panel1 of the video window: a raised panel with its caption, and the video picture drawn
// scaled into the picture rectangle over it.
#include "video/media_device.h"

#include <QImage>
#include <QWidget>

class VideoPanel : public QWidget, public VideoSink {
    Q_OBJECT
public:
    explicit VideoPanel(QWidget* parent = nullptr);

    void showPicture(const QImage& picture) override;
    void setPictureRect(const QRect& rect) override;
    void clearPicture() override;

    const QImage& picture() const { return picture_; }
    // The cache key of the picture painted last (0 before any), to tell whether the picture
    // handed over has reached the screen.
    qint64 paintedKey() const { return paintedKey_; }
    QRect pictureRect() const { return pictureRect_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_ = QStringLiteral("Panel1");
    QImage picture_;
    QRect pictureRect_;
    qint64 paintedKey_ = 0;
};
