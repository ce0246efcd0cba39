#pragma once
// Runs a job on a thread of its own while the calling (window) thread goes on painting the
// windows and answering the window system. Input that comes meanwhile waits for the job's end:
// it is neither lost nor acted on half way. Without a running application, or off its thread,
// the job simply runs here. What the job throws is thrown here.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace beside_the_windows {

template <typename Job>
auto run(Job&& job) -> decltype(job()) {
    using Result = decltype(job());
    QCoreApplication* application = QCoreApplication::instance();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!application || !dispatcher || QThread::currentThread() != application->thread())
        return job();
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            if constexpr (std::is_void_v<Result>)
                job();
            else
                result.emplace(job());
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
        dispatcher->wakeUp();
    });
    while (!finished.load())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

}  // namespace beside_the_windows
