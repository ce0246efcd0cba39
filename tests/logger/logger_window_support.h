#pragma once
// Helpers for the event window tests: the window shown over the fake clock, scripted answers to
// the file dialogs and to the confirmation dialog, and clicks at a line of either list.
#include "app/file_dialog.h"
#include "fixtures/window_fixture.h"
#include "logger/confirm_form.h"
#include "logger/event_form.h"
#include "logger/log_list_model.h"
#include "logger/log_order.h"
#include "timing/main_form.h"

#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <deque>

// Answers the file dialogs from a queue (nothing = Cancel) and records every request.
class FileDialogScript {
public:
    FileDialogScript() {
        previous_ = file_dialog::setAnswerer([this](const file_dialog::Request& request) {
            requests.push_back(request);
            if (answers.empty()) {
                ADD_FAILURE() << "a file dialog nobody expected";
                return std::optional<QString>();
            }
            // Taken apart as a name or none: GCC 12 warns of a copy of the optional itself here
            // that it cannot follow.
            const bool cancel = !answers.front().has_value();
            const QString name = answers.front().value_or(QString());
            answers.pop_front();
            return cancel ? std::optional<QString>() : std::optional<QString>(name);
        });
    }
    ~FileDialogScript() { file_dialog::setAnswerer(previous_); }

    std::deque<std::optional<QString>> answers;
    std::vector<file_dialog::Request> requests;

private:
    file_dialog::Answerer previous_;
};

// Answers the confirmation dialog from a queue and records how it was set up each time.
class ConfirmScript {
public:
    struct Shown {
        QPoint position;
        QString caption;
        QString label;
    };

    ConfirmScript() {
        previous_ = TForm6::setAnswerer([this](TForm6& dialog) {
            shown.push_back({dialog.pos(), dialog.windowTitle(), dialog.Label1->text()});
            if (answers.empty()) {
                ADD_FAILURE() << "a confirmation nobody expected";
                return TForm6::mrCancel;
            }
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~ConfirmScript() { TForm6::setAnswerer(previous_); }

    std::deque<int> answers;
    std::vector<Shown> shown;

private:
    TForm6::Answerer previous_;
};

class EventWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        Form4->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form4));
    }

    // Sets the counter so that the next stamp reads "stamp" (No-Video mode, wall clock).
    void at(int ms) {
        Form1->StartTime = clock.nowNs();
        clock.advanceMs(ms);
    }

    LogListModel* log() const { return Form4->ListBox1->lines(); }

    // A point inside the text of line `line` of the editor, `column` characters in.
    QPoint memoPoint(int line, int column = 0) const {
        QTextCursor cursor(Form4->Memo1->document()->findBlockByNumber(line));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        const QRect rect = Form4->Memo1->cursorRect(cursor);
        return rect.center() + QPoint(1, 0);
    }

    // The same point in the coordinates of the event window's window-system window. Mouse input
    // sent there goes the way a real mouse's does (double clicks are detected, buttons are held
    // while dragging).
    static QPoint inWindow(QWidget* widget, QPoint point) { return widget->mapTo(Form4, point); }
    QWindow* window() const { return Form4->windowHandle(); }

    void clickMemo(int line, int column = 0) {
        QTest::mouseClick(window(), Qt::LeftButton, {}, inWindow(Form4->Memo1->viewport(), memoPoint(line, column)));
    }

    QPoint listPoint(int row) const {
        return Form4->ListBox1->visualRect(log()->index(row)).center();
    }

    void clickList(int row) {
        QTest::mouseClick(Form4->ListBox1->viewport(), Qt::LeftButton, {}, listPoint(row));
    }
};
