#pragma once
// The main window's progress bar: a slider that reports every user action on it once, as the
// change handler wants it, and that stops repeating an action whose handling failed.
#include <QSlider>

class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);

    // Ends the auto-repeat of a page step (the mouse held on the groove). A failed change opens
    // the error box inside the mouse press; the release then goes to the box, and without this
    // the bar would go on paging, and failing, behind it for ever.
    void stopRepeating();

signals:
    // A user action that leaves the value as it was: a step against either end, a click on the
    // handle that does not move it. (Actions that change the value come as valueChanged.)
    void actedWithoutChange();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool pressing_ = false;
    bool stopAfterPress_ = false;
};
