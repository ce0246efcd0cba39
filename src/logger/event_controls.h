#pragma once
// The two lists of the event window: the editor of event names and the list view of log lines.
#include "app/plain_text_editor.h"

#include <QTableView>

class LogListModel;
class QTextBlock;
class QTextCursor;

// The event list editor. clicked() comes when the left button is pressed and released inside
// the text area, after the editor has placed the caret; the second press of a double click makes
// no click.
// A line longer than kLongestRow characters (a binary file loaded by mistake) is shown as rows of
// at most that many characters: laying out one row of millions of characters takes seconds at
// every click and key. The rows after the first are blocks of the document marked as continuing
// the block before them, so text() and lineAt() give each line whole, exactly as loaded or typed.
// The three characters the document keeps for its own structure (U+2029, U+FDD0, U+FDD1) go in
// as U+FFFD marked with the character they stand for: the line they are in stays one line, and
// text(), lineAt() and copies give the character back, so a list saves as it was loaded.
class EventEditor : public PlainTextEditor {
    Q_OBJECT
public:
    explicit EventEditor(QWidget* parent = nullptr);

    static constexpr qsizetype kLongestRow = 2000;

    // The editor's text with '\n' between lines, exactly as typed or loaded (no character is
    // replaced, unlike toPlainText(), which turns no-break spaces into spaces).
    QString text() const;
    // Replaces the whole text ('\n' between lines), long lines shown in rows; nothing to undo.
    void setText(const QString& text);
    // The whole line that holds this position of the document.
    QString lineAt(int position) const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Copies and drags carry the selected text with its lines whole.
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Inserts text at the cursor: its line breaks start new lines, its long lines go in rows.
    void insertLines(QTextCursor& cursor, QStringView text);
    // The block's text with its stand-ins put back.
    QString blockText(const QTextBlock& block) const;

    bool pressed_ = false;
    bool standIns_ = false;  // the text last set had stand-ins; only then are they looked for
};

// The log list: a single-selection view over a LogListModel, one text line a row. It is a
// table view of one column without headers rather than a QListView, because a list view lays out
// every row again after each insertion (a walk over the whole model), while a table view with
// rows of fixed height only shifts its row offsets: one logged line costs the same in a log of
// a hundred lines or of a million.
// selectedByUser() comes every time the user selects a line: a press on a line (the selected one
// included), a move with the arrow or paging keys, or type-ahead. Dragging with the button held
// selects nothing more.
// keyUp() comes when a key is released, with its virtual key code (Delete is 46).
// enterPressed() comes when Enter is pressed (not for the repeats of a held one).
class LogListBox : public QTableView {
    Q_OBJECT
public:
    explicit LogListBox(LogListModel* model, QWidget* parent = nullptr);

    static constexpr int kDeleteKey = 46;

    LogListModel* lines() const { return model_; }
    // The selected line's index, or -1.
    int ItemIndex() const;
    void setItemIndex(int row);
    // The height of one line.
    int ItemHeight() const;

signals:
    void selectedByUser();
    void keyUp(int key, Qt::KeyboardModifiers shift);
    void enterPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent* event) override;

private:
    LogListModel* model_;
};
