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
#include <utility>
#include <vector>

namespace command_wait {

namespace {

int depth = 0;
bool inputHeldBack = false;
struct Deferred {
    QPointer<QObject> context;
    std::function<void()> job;
};
std::vector<Deferred> deferred;

void postDeferred() {
    std::vector<Deferred> jobs = std::exchange(deferred, {});
    for (Deferred& d : jobs)
        if (d.context)
            QMetaObject::invokeMethod(d.context.data(), std::move(d.job), Qt::QueuedConnection);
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
    if (!active()) {
        job();
        return;
    }
    deferred.push_back({context, std::move(job)});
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
