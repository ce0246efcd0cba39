#pragma once
// The confirmation dialog asked before every erase: OK gives 1, Cancel (or Esc) 2. The caller
// places, captions and labels it before each use.
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);

    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;

    // Shows the dialog modally and returns its result: 1 for OK, 2 for Cancel, Esc or any other
    // way of closing it.
    int ShowModal();

    // Answers ShowModal in place of the user, with the dialog set up but not shown. Returns the
    // previous answerer; an empty one restores the real dialog.
    using Answerer = std::function<int(TForm6& dialog)>;
    static Answerer setAnswerer(Answerer answerer);

    // Esc and closing end the dialog with Cancel's result.
    void reject() override;

protected:
    // Enter presses the button that has the focus (neither is the default button).
    void keyPressEvent(QKeyEvent* event) override;
};
