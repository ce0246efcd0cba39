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

const QString kNoFile = QStringLiteral("Cannot open file \"x\". No such file");

// A widget whose mouse handler fails the way a window's handler would, and catches the error in
// its own frame, as every handler of ours does.
class FailingWidget : public QWidget {
public:
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override {
        error_box::guard([this] {
            ++presses;
            throw AppError(kNoFile);
        });
    }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

TEST(ErrorBox, AnErrorFromAnEventHandlerReachesTheBoxAndTheLoopGoesOn) {
    ErrorRecorder errors;
    FailingWidget widget;
    widget.resize(50, 50);
    widget.show();
    QTest::mouseClick(&widget, Qt::LeftButton);
    QTest::mouseClick(&widget, Qt::LeftButton);
    EXPECT_EQ(widget.presses, 2);
    // The failed press left Qt's handling of the click whole: each release still came.
    EXPECT_EQ(widget.releases, 2);
    EXPECT_EQ(errors.messages, (QStringList{kNoFile, kNoFile}));
}

// An object whose handler lets its error out, as a handler that forgot to catch would.
class UncaughtHandler : public QObject {
public:
    static inline const QEvent::Type kFail = static_cast<QEvent::Type>(QEvent::registerEventType());
    int calls = 0;

    bool event(QEvent* event) override {
        if (event->type() != kFail)
            return QObject::event(event);
        ++calls;
        throw AppError(QStringLiteral("Stream write error"));
    }
};

TEST(ErrorBox, AnErrorLeftOutOfAHandlerIsStillShownAndTheNextEventArrives) {
    ErrorRecorder errors;
    UncaughtHandler handler;
    QCoreApplication::postEvent(&handler, new QEvent(UncaughtHandler::kFail));
    QCoreApplication::postEvent(&handler, new QEvent(UncaughtHandler::kFail));
    QCoreApplication::sendPostedEvents(&handler);
    EXPECT_EQ(handler.calls, 2);
    EXPECT_EQ(errors.messages,
              (QStringList{QStringLiteral("Stream write error"), QStringLiteral("Stream write error")}));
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
