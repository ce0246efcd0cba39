#pragma once
// The multi-line text editor of the event list and of the help text. A paste from a clipboard
// or selection that holds nothing (no owner, or an owner offering no formats) inserts nothing:
// Qt 6.4's own paste reads the first format of the source without looking whether there is one.
#include <QPlainTextEdit>

class PlainTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};
