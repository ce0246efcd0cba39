#pragma once
// The standard error box: an AppError that leaves a handler is shown to the user (text, error
// icon, OK) and the program goes on with the state as far as the handler had changed it.
#include "app/scripted.h"
#include "base/app_error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <utility>

namespace error_box {

// The box as a question a script may take (see app/scripted.h): it only tells, and a script
// keeps its messages.
struct Question {
    using Asked = const QString;
    struct Answer {};
    using Record = QString;
    using Records = QStringList;
    static constexpr bool kAnswered = false;
    static Record record(const QString& message) { return message; }
};
using Script = scripted::Script<Question>;

// Shows the message in QMessageBox::critical, or gives it to the script installed.
void report(const QString& message);

// Runs one handler; an AppError thrown inside it ends the handler there and is reported.
// Every event handler of ours that can fail runs its work through here, inside its own frame:
// Qt's widget and GUI libraries are built without exception support, so an exception that
// unwinds through them skips their clean-up (the event copies and guards they hold leak, and
// their bookkeeping of the event is left half done).
template <typename F>
void guard(F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const AppError& error) {
        report(error.message());
    }
}

// Connects a signal to a handler that runs guarded. Qt must never see an exception unwind
// through its signal dispatch, so every handler wired to a signal goes through here.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connect(Sender* sender, Signal signal, QObject* context, Handler handler) {
    return QObject::connect(sender, signal, context,
                            [handler](auto&&...) { guard(handler); });
}

}  // namespace error_box
