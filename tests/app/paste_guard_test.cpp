// Pasting into the two text editors (the event list and the help text) from a clipboard that
// holds nothing inserts nothing and leaves the program running; a clipboard with text pastes it.
#include "fixtures/window_fixture.h"
#include "help/help_form.h"
#include "logger/event_form.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

namespace {

class PasteGuard : public WindowFixture {
protected:
    struct Editor {
        const char* name;
        QPlainTextEdit* (*get)();
    };
    static std::vector<Editor> editors() {
        return {{"event list", [] { return static_cast<QPlainTextEdit*>(Form4->Memo1); }},
                {"help text", [] { return static_cast<QPlainTextEdit*>(Form3->Memo1); }}};
    }
    static void show(QPlainTextEdit* editor) {
        editor->window()->show();
        editor->setFocus();
        QApplication::processEvents();
    }
    // The ways a user pastes: Ctrl+V, Shift+Insert, and the editor's own command (its context
    // menu's "Paste").
    static void pasteEveryWay(QPlainTextEdit* editor) {
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Insert, Qt::ShiftModifier);
        editor->paste();
    }
};

TEST_F(PasteGuard, AClipboardWithoutFormatsPastesNothing) {
    for (const Editor& e : editors()) {
        QPlainTextEdit* editor = e.get();
        show(editor);
        const QString before = editor->toPlainText();
        QGuiApplication::clipboard()->setMimeData(new QMimeData);  // an owner offering nothing
        pasteEveryWay(editor);
        EXPECT_EQ(editor->toPlainText(), before) << e.name;
        QGuiApplication::clipboard()->clear();  // no owner at all
        pasteEveryWay(editor);
        EXPECT_EQ(editor->toPlainText(), before) << e.name;
    }
}

TEST_F(PasteGuard, AClipboardWithTextPastesIt) {
    for (const Editor& e : editors()) {
        QPlainTextEdit* editor = e.get();
        show(editor);
        editor->setPlainText(QString());
        QGuiApplication::clipboard()->setText(QStringLiteral("Pour"));
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(editor->toPlainText(), QStringLiteral("Pour")) << e.name;
    }
}

}  // namespace
