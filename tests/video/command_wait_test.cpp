// Waiting for the media service while the windows go on: what runs during a wait, and what is
// put off until it ends.
#include "video/command_wait.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(CommandWait, TimersAndPostedWorkRunWhileItWaits) {
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    bool posted = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { posted = true; }, Qt::QueuedConnection);
    // The wait ends through what the event loop runs meanwhile.
    EXPECT_TRUE(command_wait::until([&] { return fired && posted; }, 60000));
    EXPECT_FALSE(command_wait::active());
}

TEST(CommandWait, EndsWhenTheTimeIsUpAndSaysSo) {
    int checks = 0;
    EXPECT_FALSE(command_wait::until([&] { return ++checks < 0; }, 50, 5));
    EXPECT_GT(checks, 1) << "the condition was not checked again while waiting";
    EXPECT_FALSE(command_wait::active());
}

TEST(CommandWait, WorkAskedForDuringAWaitRunsInOrderOnceTheOutermostWaitIsOver) {
    std::vector<std::string> ran;
    QObject context;
    auto gone = std::make_unique<QObject>();
    bool innerDone = false;
    bool outerDone = false;
    QTimer::singleShot(0, [&] {
        command_wait::whenIdle(&context, [&] { ran.push_back("first"); });
        command_wait::whenIdle(gone.get(), [&] { ran.push_back("of an object deleted meanwhile"); });
        // A wait inside the wait: its end is not the end of waiting.
        command_wait::until([&] { return innerDone; }, 60000);
        command_wait::whenIdle(&context, [&] { ran.push_back("second"); });
        gone.reset();
        outerDone = true;
    });
    QTimer::singleShot(10, [&] { innerDone = true; });
    ASSERT_TRUE(command_wait::until([&] { return outerDone; }, 60000));
    EXPECT_TRUE(ran.empty()) << "work ran inside the wait: " << ran.front();
    EXPECT_FALSE(command_wait::active());
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    // Without a wait, the work runs at once.
    command_wait::whenIdle(&context, [&] { ran.push_back("at once"); });
    EXPECT_EQ(ran.back(), "at once");
}

TEST(CommandWait, WorkPutOffDuringOneWaitDoesNotRunInsideTheNextWaitOfTheSameCommand) {
    // A command that waits twice in a row (a seek, then its picture): between its two waits
    // no wait is open, but the command has not ended either.
    std::vector<std::string> ran;
    QObject context;
    bool firstDone = false;
    bool secondDone = false;
    bool ranInsideTheSecond = false;
    QTimer::singleShot(0, [&] {
        command_wait::whenIdle(&context, [&] { ran.push_back("put off"); });
        firstDone = true;
    });
    ASSERT_TRUE(command_wait::until([&] { return firstDone; }, 60000));
    QTimer::singleShot(30, [&] { secondDone = true; });
    ASSERT_TRUE(command_wait::until(
        [&] {
            ranInsideTheSecond = ranInsideTheSecond || !ran.empty();
            return secondDone;
        },
        60000));
    EXPECT_FALSE(ranInsideTheSecond) << "work put off ran inside the command's next wait";
    // Work asked for now, with no wait open, still comes after it.
    command_wait::whenIdle(&context, [&] { ran.push_back("asked for after"); });
    EXPECT_TRUE(ran.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"put off", "asked for after"}));
}

TEST(CommandWait, ALongWaitShowsTheBusyPointerAndTakesItAwayAtItsEnd) {
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    bool seen = false;
    command_wait::until(
        [&] {
            seen = seen || QGuiApplication::overrideCursor() != nullptr;
            return seen;
        },
        command_wait::kBusyPointerAfterMs * 20);
    EXPECT_TRUE(seen) << "no busy pointer during a long wait";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
