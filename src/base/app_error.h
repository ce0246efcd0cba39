#pragma once
// The one exception type of the program. A handler that meets an error it cannot go on from
// throws it with the exact text the user is to read; only the error box catches it.
#include <QString>
#include <stdexcept>

class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};
