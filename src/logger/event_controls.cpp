#include "logger/event_controls.h"

#include "logger/log_list_model.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Paints a line of the log list as one line of plain text on the row's background: no icon,
// check box, eliding or focus frame to work out, so that the rows that move down when a line is
// logged repaint quickly.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
    }
};

}  // namespace

EventEditor::EventEditor(QWidget* parent) : PlainTextEditor(parent) {}

QString EventEditor::text() const {
    // Blocks are separated by U+2029 in the raw text.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

void EventEditor::mousePressEvent(QMouseEvent* event) {
    // A press inside selected text places the caret, as everywhere else in the list; it does not
    // start dragging the text away, which would swallow the click.
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ShiftModifier) && textCursor().hasSelection()) {
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
    }
    QPlainTextEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void EventEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: its release makes no click.
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        pressed_ = false;
}

void EventEditor::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = pressed_ && viewport()->rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click)
        emit clicked();
}

LogListBox::LogListBox(LogListModel* model, QWidget* parent) : QTableView(parent), model_(model) {
    setModel(model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(ItemHeight());
    setItemDelegate(new LineDelegate(this));

    // Undo and redo of the log list's changes, while the list has the keyboard focus.
    auto addKeys = [this](QList<QKeySequence> keys) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        addAction(action);
        return action;
    };
    connect(addKeys({QKeySequence(Qt::CTRL | Qt::Key_Z)}), &QAction::triggered, this, [this] { model_->undo(); });
    connect(addKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}),
            &QAction::triggered, this, [this] { model_->redo(); });
}

int LogListBox::ItemIndex() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void LogListBox::setItemIndex(int row) {
    if (row < 0 || row >= model_->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

int LogListBox::ItemHeight() const {
    // One line of the list's font and a pixel between lines.
    return fontMetrics().height() + 1;
}

void LogListBox::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() && ItemIndex() >= 0)
        emit selectedByUser();
}

void LogListBox::mouseMoveEvent(QMouseEvent* event) {
    // A pointer that slips while the button is held selects no other line: only the line under
    // the press is chosen, and in Enable Log mode only that one gets a new stamp.
    if (event->buttons() & Qt::LeftButton) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void LogListBox::keyPressEvent(QKeyEvent* event) {
    const int before = ItemIndex();
    const QModelIndex currentBefore = currentIndex();
    QTableView::keyPressEvent(event);
    const int after = ItemIndex();
    if (after >= 0 && (after != before || currentIndex() != currentBefore))
        emit selectedByUser();
}

QModelIndex LogListBox::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // One column: the keys of a list. Home and End go to the first and last line, Left and Right
    // move like Up and Down.
    switch (cursorAction) {
    case MoveHome:
        return model_->rowCount() > 0 ? model_->index(0) : QModelIndex();
    case MoveEnd:
        return model_->rowCount() > 0 ? model_->index(model_->rowCount() - 1) : QModelIndex();
    case MoveLeft:
        return QTableView::moveCursor(MoveUp, modifiers);
    case MoveRight:
        return QTableView::moveCursor(MoveDown, modifiers);
    default:
        return QTableView::moveCursor(cursorAction, modifiers);
    }
}

void LogListBox::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        verticalHeader()->setDefaultSectionSize(ItemHeight());
}

void LogListBox::keyReleaseEvent(QKeyEvent* event) {
    QTableView::keyReleaseEvent(event);
    if (event->isAutoRepeat())
        return;
    // Only Delete is looked at; every other key gets a code that cannot be taken for it.
    const int key = event->key() == Qt::Key_Delete ? kDeleteKey : 0;
    emit keyUp(key, event->modifiers());
}
