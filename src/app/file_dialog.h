#pragma once
// Open and save dialogs behind a seam that tests answer.
#include <QString>
#include <functional>
#include <optional>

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

// Returns the chosen file's full path, or nothing when the user cancels. The dialog adds no
// extension, does not ask before replacing a file, and does not record recent documents.
std::optional<QString> run(const Request& request);

using Answerer = std::function<std::optional<QString>(const Request&)>;
// Replaces the dialogs; returns the previous answerer. An empty one restores the real dialogs.
Answerer setAnswerer(Answerer answerer);

// "a|*.x|b|*.y" as Qt's "a (*.x);;b (*.y)".
QString toQtFilter(const QString& filter);

}  // namespace file_dialog
