// The error box: an AppError that leaves a handler is shown once, and the program goes on.
#include "app/cuemark_application.h"
#include "app/error_box.h"
#include "fixtures/error_recorder.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A widget whose own event handler fails, the way a mouse handler of a window would.
class FailingWidget : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override {
        ++presses;
        throw AppError(QStringLiteral("Cannot open file \"x\". No such file"));
    }
};

TEST(ErrorBox, AnErrorFromAnEventHandlerReachesTheBoxAndTheLoopGoesOn) {
    ErrorRecorder errors;
    FailingWidget widget;
    widget.resize(50, 50);
    widget.show();
    QTest::mouseClick(&widget, Qt::LeftButton);
    QTest::mouseClick(&widget, Qt::LeftButton);
    EXPECT_EQ(widget.presses, 2);
    EXPECT_EQ(errors.messages, (QStringList{QStringLiteral("Cannot open file \"x\". No such file"),
                                            QStringLiteral("Cannot open file \"x\". No such file")}));
}

TEST(ErrorBox, AGuardedSignalHandlerStopsAtTheErrorAndKeepsWhatItChanged) {
    ErrorRecorder errors;
    QPushButton button;
    int before = 0, after = 0;
    error_box::connect(&button, &QPushButton::clicked, &button, [&] {
        ++before;
        throw AppError(QStringLiteral("No MCI device open"));
        ++after;  // never reached
    });
    button.click();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")});
}

TEST(ErrorBox, ShowsACriticalMessageBoxWithOk) {
    QString seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons seenButtons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenText = box->text();
        seenIcon = box->icon();
        seenButtons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    error_box::report(QStringLiteral("Stream write error"));
    EXPECT_EQ(seenText, QStringLiteral("Stream write error"));
    EXPECT_EQ(seenIcon, QMessageBox::Critical);
    EXPECT_EQ(seenButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

}  // namespace
