#include "video/command_wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <utility>

namespace command_wait {

namespace {

int depth = 0;
bool inputHeldBack = false;
struct Deferred {
    QPointer<QObject> context;
    std::function<void()> job;
};
std::deque<Deferred> deferred;
bool drainPosted = false;

// Runs the work put off, in order, for as long as no wait is open. A command often waits more
// than once in a row: the drain posted at the end of its first wait then comes round inside its
// second, and leaves the work for the end of that one. A job may itself wait; what is put off
// meanwhile queues behind the jobs still to run.
void drainDeferred() {
    drainPosted = false;
    while (depth == 0 && !deferred.empty()) {
        Deferred d = std::move(deferred.front());
        deferred.pop_front();
        if (d.context)
            d.job();
    }
}

void postDeferred() {
    if (deferred.empty() || std::exchange(drainPosted, true))
        return;
    if (!QCoreApplication::instance()) {
        drainDeferred();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { drainDeferred(); }, Qt::QueuedConnection);
}

// The input held back lies in a queue of its own that the window system's event source looks
// at only once the event loop is woken: without a wake it would wait for the next event.
void wakeForHeldInput() {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

// One wait's share of the busy pointer and of the depth.
class Waiting {
public:
    Waiting() { ++depth; }
    ~Waiting() {
        if (pointerShown_)
            QGuiApplication::restoreOverrideCursor();
        if (--depth == 0) {
            inputHeldBack = true;
            postDeferred();
            wakeForHeldInput();
        }
    }
    void showPointerAfter(const QElapsedTimer& clock) {
        if (pointerShown_ || clock.elapsed() < kBusyPointerAfterMs || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        pointerShown_ = true;
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }

private:
    bool pointerShown_ = false;
};

}  // namespace

bool active() { return depth > 0; }

bool takeInputHeldBack() {
    if (!std::exchange(inputHeldBack, false))
        return false;
    wakeForHeldInput();
    return true;
}

void whenIdle(QObject* context, std::function<void()> job) {
    // Behind work put off earlier that has not run yet, too: jobs keep their order.
    if (!active() && deferred.empty()) {
        job();
        return;
    }
    deferred.push_back({context, std::move(job)});
    if (!active())
        postDeferred();
}

bool canProcessEvents() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

bool until(const std::function<bool()>& done, int timeoutMs, int checkMs) {
    Waiting waiting;
    const QDeadlineTimer deadline(timeoutMs);
    QElapsedTimer clock;
    clock.start();
    // Wakes the loop below to check again when nothing else comes.
    QTimer check;
    check.start(std::max(1, checkMs));
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        waiting.showPointerAfter(clock);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace command_wait
