/*
 * Both overrides test the source for content first and leave the rest to QPlainTextEdit.
 */
#include "app/plain_text_editor.h"

#include <QMimeData>

namespace {
// The null test must come first, since formats() is called through the pointer.
bool holdsSomething(const QMimeData* source) { return source && !source->formats().isEmpty(); }
}  // namespace

bool PlainTextEditor::canInsertFromMimeData(const QMimeData* source) const {
    return holdsSomething(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainTextEditor::insertFromMimeData(const QMimeData* source) {
    if (holdsSomething(source))
        QPlainTextEdit::insertFromMimeData(source);
}
