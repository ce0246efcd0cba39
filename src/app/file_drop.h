#pragma once
// Files dropped on a window: a window takes one local file of its kind and refuses everything
// else, so that the pointer shows at once whether a drop would be taken.
#include <QString>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace file_drop {

enum class Kind {
    Media,  // a video (or sound) file, by the MIME database
    Text,   // a plain text file, by the MIME database
};

// The one existing local file that the dragged data names, when it is of this kind.
std::optional<QString> acceptedFile(const QMimeData* data, Kind kind);

// Lets `window` take drops of files of `kind`, on itself and on every child that takes drops of
// its own (a text field would otherwise paste the file's address). Dragged text that names no
// file is left to the child under the pointer. `load` runs with the file's name once the drop is
// over, through the error box.
void accept(QWidget* window, Kind kind, std::function<void(const QString& fileName)> load);

}  // namespace file_drop
