#pragma once
// Helpers for the event window tests: the window shown over the fake clock, scripted answers to
// the file dialogs and to the confirmation dialog, and clicks at a line of either list.
#include "fixtures/dialog_scripts.h"
#include "fixtures/window_fixture.h"
#include "logger/event_form.h"
#include "logger/log_list_model.h"
#include "logger/log_order.h"
#include "timing/main_form.h"

#include <QLabel>
#include <QTest>
#include <QTextBlock>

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
