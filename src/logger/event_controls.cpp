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
#include <QMimeData>
#include <cstring>
#include <vector>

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

namespace {

// Marks a block that continues the line of the block before it: a row of a long line, not a
// line of its own.
constexpr int kContinuesLine = QTextFormat::UserProperty + 1;

bool continuesLine(const QTextBlock& block) { return block.blockFormat().boolProperty(kContinuesLine); }

QTextBlockFormat rowFormat(QTextBlockFormat format, bool continues) {
    if (continues)
        format.setProperty(kContinuesLine, true);
    else
        format.clearProperty(kContinuesLine);
    return format;
}

// Where the row that starts at `start` of a line ends: kLongestRow characters on, or one sooner
// so that no character is cut between its two UTF-16 halves.
qsizetype rowEnd(QStringView line, qsizetype start) {
    qsizetype end = std::min(line.size(), start + EventEditor::kLongestRow);
    if (end < line.size() && end > start + 1 && line[end - 1].isHighSurrogate() && line[end].isLowSurrogate())
        --end;
    return end;
}

// What the document takes as a line break when text is inserted (QTextCursor::insertText).
bool breaksALine(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1; }

// The characters the document keeps for its own structure: U+2029 ends a block, U+FDD0 and U+FDD1
// begin and end a frame. One of them in a loaded line stands in the document as U+FFFD whose
// format names the character it stands for, so that the line stays one line and gives the
// character back.
bool structuresTheDocument(char16_t c) { return c == 0x2029 || c == 0xFDD0 || c == 0xFDD1; }
constexpr int kStandsFor = QTextFormat::UserProperty + 2;

// The stand-ins of a block's text put back: only a U+FFFD in the format of one counts, since
// what is typed next to a stand-in takes its format too.
void putBackStandIns(const QTextBlock& block, char16_t* text) {
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int standsFor = fragment.charFormat().intProperty(kStandsFor);
        if (standsFor == 0)
            continue;
        const int from = fragment.position() - block.position();
        for (int k = 0; k < fragment.length(); ++k) {
            if (text[from + k] == QChar::ReplacementCharacter)
                text[from + k] = char16_t(standsFor);
        }
    }
}

}  // namespace

EventEditor::EventEditor(QWidget* parent) : PlainTextEditor(parent) {}

QString EventEditor::text() const {
    // Blocks are separated by U+2029 in the raw text: a '\n' ends a line, and the separator
    // before a row that continues a line goes.
    QString raw = document()->toRawText();
    char16_t* data = reinterpret_cast<char16_t*>(raw.data());
    if (standIns_) {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            putBackStandIns(block, data + block.position());
    }
    qsizetype read = 0;
    qsizetype written = 0;
    const auto keep = [&](qsizetype end) {
        std::memmove(data + written, data + read, size_t(end - read) * sizeof(char16_t));
        written += end - read;
    };
    for (QTextBlock block = document()->begin().next(); block.isValid(); block = block.next()) {
        const qsizetype separator = block.position() - 1;
        keep(separator);
        if (!continuesLine(block))
            data[written++] = u'\n';
        read = separator + 1;
    }
    keep(raw.size());
    raw.truncate(written);
    return raw;
}

void EventEditor::setText(const QString& text) {
    // The usual list has no long line and goes in as it is.
    std::vector<int> continuing;  // the numbers of the blocks that continue a line
    QString rows;
    int block = 0;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char('\n'))
            continue;
        const QStringView line = QStringView(text).sliced(lineStart, i - lineStart);
        if (line.size() > kLongestRow) {
            if (rows.isNull()) {
                rows.reserve(text.size() + text.size() / kLongestRow + 1);
                rows.append(QStringView(text).first(lineStart));
            }
            for (qsizetype start = 0; start < line.size();) {
                const qsizetype end = rowEnd(line, start);
                if (start > 0) {
                    rows.append(QLatin1Char('\n'));
                    continuing.push_back(++block);
                }
                rows.append(line.sliced(start, end - start));
                start = end;
            }
        } else if (!rows.isNull()) {
            rows.append(line);
        }
        if (i < text.size()) {
            if (!rows.isNull())
                rows.append(QLatin1Char('\n'));
            ++block;
        }
        lineStart = i + 1;
    }
    // What the document is given; it shares the text's characters until a stand-in goes in.
    QString shown = rows.isNull() ? text : std::move(rows);
    std::vector<std::pair<int, char16_t>> standIns;  // where, and for what
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown.at(i).unicode();
        if (structuresTheDocument(c)) {
            standIns.emplace_back(int(i), c);
            shown[i] = QChar::ReplacementCharacter;
        }
    }
    setPlainText(shown);
    shown.clear();
    standIns_ = !standIns.empty();
    if (continuing.empty() && standIns.empty())
        return;
    QTextDocument* doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);  // the marks are part of the loaded text, not an edit
    QTextCursor cursor(doc);
    cursor.beginEditBlock();  // one change to lay out, not one a row
    QTextBlock at = doc->begin();
    int number = 0;
    for (const int continues : continuing) {
        for (; number < continues; ++number)
            at = at.next();
        cursor.setPosition(at.position());
        cursor.setBlockFormat(rowFormat(at.blockFormat(), true));
    }
    for (const auto& [position, character] : standIns) {
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        QTextCharFormat standIn;
        standIn.setProperty(kStandsFor, int(character));
        cursor.mergeCharFormat(standIn);
    }
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

QString EventEditor::blockText(const QTextBlock& block) const {
    QString text = block.text();
    if (standIns_ && !text.isEmpty())
        putBackStandIns(block, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

QString EventEditor::lineAt(int position) const {
    QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return {};
    while (continuesLine(block) && block.previous().isValid())
        block = block.previous();
    QString line = blockText(block);
    for (QTextBlock row = block.next(); row.isValid() && continuesLine(row); row = row.next())
        line += blockText(row);
    return line;
}

void EventEditor::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly()) {
        PlainTextEditor::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    const auto done = [&] {
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
    };
    if (event == QKeySequence::InsertParagraphSeparator) {
        // A new line, never a row that continues the line the caret was in.
        cursor.insertBlock(rowFormat(cursor.blockFormat(), false), cursor.charFormat());
        return done();
    }
    // Backspace at the start of a row, or Delete at its end, takes the character on the other
    // side of the row's edge: the edge is no character of the line.
    if (!cursor.hasSelection()) {
        const bool backspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
        if (backspace && cursor.atBlockStart() && continuesLine(cursor.block())) {
            cursor.setPosition(cursor.position() - 1);
            cursor.deletePreviousChar();
            return done();
        }
        const QTextBlock next = cursor.block().next();
        if (event == QKeySequence::Delete && cursor.atBlockEnd() && next.isValid() && continuesLine(next)) {
            cursor.setPosition(next.position());
            cursor.deleteChar();
            return done();
        }
    }
    PlainTextEditor::keyPressEvent(event);
}

QMimeData* EventEditor::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (block.position() > start && !continuesLine(block))
            text.append(QLatin1Char('\n'));
        const int from = std::max(start - block.position(), 0);
        const int to = std::min(end - block.position(), block.length() - 1);
        text.append(QStringView(blockText(block)).sliced(from, std::max(to - from, 0)));
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void EventEditor::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) {
        PlainTextEditor::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    insertLines(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void EventEditor::insertLines(QTextCursor& cursor, QStringView text) {
    cursor.removeSelectedText();
    const QTextBlockFormat lineFormat = rowFormat(cursor.blockFormat(), false);
    const QTextBlockFormat continuingFormat = rowFormat(lineFormat, true);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !breaksALine(text[i].unicode()))
            continue;
        const QStringView line = text.sliced(lineStart, i - lineStart);
        for (qsizetype start = 0; start < line.size();) {
            const qsizetype end = rowEnd(line, start);
            if (start > 0)
                cursor.insertBlock(continuingFormat, cursor.charFormat());
            cursor.insertText(line.sliced(start, end - start).toString());
            start = end;
        }
        if (i < text.size()) {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            cursor.insertBlock(lineFormat, cursor.charFormat());
        }
        lineStart = i + 1;
    }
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
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        event->accept();  // not passed on to the window
        if (!event->isAutoRepeat())
            emit enterPressed();
        return;
    }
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
