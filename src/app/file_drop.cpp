/*
 * Lets a window take one dropped file of its kind and hand its name to a loader. accept() puts one
 * shared DropFilter on the window and on its drop-taking children. The filter passes drag and drop
 * events that carry URLs through acceptedFile(), so the pointer during the drag and the final drop
 * follow the same test. A file that passes is loaded from the event loop after the drop has been
 * answered.
 */
#include "app/file_drop.h"

#include "app/error_box.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace file_drop {
namespace {

// allAncestors() leaves out the type itself, so its own name is put in front. A type also counts
// as media when only one of its ancestors is video/ or audio/.
bool isMedia(const QMimeType& type) {
    QStringList names = type.allAncestors();
    names.prepend(type.name());
    for (const QString& name : names)
        if (name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/")))
            return true;
    return false;
}

class DropFilter : public QObject {
public:
    // The window owns the filter. The filter is also the context of the load timer, so a load
    // still waiting when the window is destroyed never runs.
    DropFilter(QWidget* window, Kind kind, std::function<void(const QString&)> load)
        : QObject(window), kind_(kind), load_(std::move(load)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!drag->mimeData()->hasUrls())
                return false;  // plain text: the child's own business
            if (acceptedFile(drag->mimeData(), kind_)) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();  // the no-drop pointer
            }
            // True ends the event here even when the file is refused; otherwise a text field under
            // the pointer would answer the drag itself.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls())
                return false;
            const std::optional<QString> file = acceptedFile(drop->mimeData(), kind_);
            if (!file) {
                drop->ignore();
                return true;
            }
            // Copy, not move: a source that is told its file was moved may delete it.
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // Loading may take a while; the program that sent the file waits for the drop to end.
            QTimer::singleShot(0, this, [this, name = *file] { error_box::guard([&] { load_(name); }); });
            return true;
        }
        default:
            return false;
        }
    }

private:
    Kind kind_;
    std::function<void(const QString&)> load_;
};

}  // namespace

std::optional<QString> acceptedFile(const QMimeData* data, Kind kind) {
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // Two files are refused together rather than the first one taken, and so is a web address.
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return std::nullopt;
    const QString name = urls.front().toLocalFile();
    const QFileInfo file(name);
    // isFile() is false for a folder and for a path that does not exist.
    if (!file.isFile())
        return std::nullopt;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    // inherits() is true for text/plain itself and for types derived from it, so a text/csv file
    // fits Kind::Text.
    const bool fits = kind == Kind::Media ? isMedia(type) : type.inherits(QStringLiteral("text/plain"));
    if (!fits)
        return std::nullopt;
    return name;
}

// Call this once the window's children exist: findChildren() searches all levels, but only at this
// moment, and a child added later gets no filter.
void accept(QWidget* window, Kind kind, std::function<void(const QString&)> load) {
    auto* filter = new DropFilter(window, kind, std::move(load));
    window->setAcceptDrops(true);
    window->installEventFilter(filter);
    for (QWidget* child : window->findChildren<QWidget*>())
        if (child->acceptDrops())
            child->installEventFilter(filter);
}

}  // namespace file_drop
