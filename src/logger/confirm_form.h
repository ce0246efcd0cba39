#pragma once
// The confirmation dialog asked before every erase: OK gives 1, Cancel (or Esc) 2. The caller
// places, captions and labels it before each use.
#include "app/scripted.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <vector>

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
    // way of closing it. A script installed answers in the user's place.
    int ShowModal();

    // The dialog as a question a script may take (see app/scripted.h), set up but not shown:
    // the answer is ShowModal's result.
    struct Question {
        using Asked = TForm6;
        using Answer = int;
        struct Record {
            QPoint position;
            QString caption;
            QString label;
        };
        using Records = std::vector<Record>;
        static constexpr bool kAnswered = true;
        static Record record(const TForm6& dialog);
        static Answer noAnswer() { return mrCancel; }
    };
    using Script = scripted::Script<Question>;

    // Esc and closing end the dialog with Cancel's result.
    void reject() override;

protected:
    // Enter presses the button that has the focus (neither is the default button).
    void keyPressEvent(QKeyEvent* event) override;
};
