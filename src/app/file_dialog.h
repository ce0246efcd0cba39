#pragma once
// Open and save dialogs, which a script may answer in the user's place.
#include "app/scripted.h"

#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace file_dialog {

enum class Kind { Open, Save };

struct Request {
    Kind kind = Kind::Open;
    QWidget* parent = nullptr;
    // "description|mask|description|mask...", e.g. "*.TXT List|*.txt"; the first entry is selected.
    QString filter;
    QString proposedName;  // the file name the dialog offers; may be empty
};

// Returns the chosen file's full path, or nothing when the user cancels; a script installed
// answers in the user's place. The dialog adds no extension, does not ask before replacing a
// file, and does not record recent documents.
std::optional<QString> run(const Request& request);

// The dialog as a question a script may take (see app/scripted.h): the answer is the file's
// full path, or nothing for Cancel.
struct Question {
    using Asked = const Request;
    using Answer = std::optional<QString>;
    using Record = Request;
    using Records = std::vector<Request>;
    static constexpr bool kAnswered = true;
    static Record record(const Request& request) { return request; }
    static Answer noAnswer() { return std::nullopt; }
};
using Script = scripted::Script<Question>;

// "a|*.x|b|*.y" as Qt's "a (*.x);;b (*.y)".
QString toQtFilter(const QString& filter);

}  // namespace file_dialog
