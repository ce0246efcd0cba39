// The help window: its text box holds the help text, wraps it to the window's width, takes the
// user's typing, and closing the window only hides it.
#include "app/forms.h"
#include "fixtures/window_fixture.h"
#include "help/help_form.h"
#include "help/help_text.h"
#include "timing/main_form.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace {

class HelpWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        Form1->show();
        settle();
    }

    static void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    void showHelp() {
        Form1->MFShowHelp->trigger();
        settle();
    }

    // Lays out every block at the text box's current width; returns the number of blocks and
    // the number of screen lines they take.
    struct Layout {
        int blocks = 0;
        int lines = 0;
        int wrappedBlocks = 0;
    };
    static Layout layout() {
        Layout result;
        QTextDocument* doc = Form3->Memo1->document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            doc->documentLayout()->blockBoundingRect(block);  // lays the block out if needed
            const int count = block.layout()->lineCount();
            ++result.blocks;
            result.lines += count;
            if (count > 1)
                ++result.wrappedBlocks;
        }
        return result;
    }

    static int textLineCount() { return int(help_text::text().split(QLatin1Char('\n')).size()); }
};

TEST_F(HelpWindow, IsCreatedHiddenAsDeclared) {
    ASSERT_NE(Form3, nullptr);
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_EQ(Form3->windowTitle(), QStringLiteral("Cuemark Help"));
    EXPECT_EQ(Form3->size(), QSize(420, 517));
    // An ordinary resizable window.
    EXPECT_NE(Form3->minimumSize(), Form3->maximumSize());
    EXPECT_EQ(Form3->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(Form3->font().pixelSize(), 11);

    QPlainTextEdit* memo = Form3->Memo1;
    EXPECT_EQ(memo->objectName(), QStringLiteral("Memo1"));
    EXPECT_EQ(memo->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(memo->font().pixelSize(), 13);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_EQ(memo->toPlainText(), help_text::text());
    EXPECT_EQ(memo->blockCount(), textLineCount());
}

TEST_F(HelpWindow, TextBoxFillsTheWindowAndScrolls) {
    showHelp();
    ASSERT_TRUE(Form3->isVisible());
    EXPECT_EQ(Form3->Memo1->geometry(), Form3->rect());
    // The text is far longer than the window: the vertical scroll bar has somewhere to go.
    EXPECT_GT(Form3->Memo1->verticalScrollBar()->maximum(), 0);

    Form3->resize(600, 300);
    settle();
    EXPECT_EQ(Form3->Memo1->geometry(), Form3->rect());
}

TEST_F(HelpWindow, EveryLineFitsAtTheDeclaredSize) {
    // The text is broken into lines by hand so that it reads cleanly at the window's own size.
    showHelp();
    ASSERT_EQ(Form3->size(), QSize(420, 517));
    QStringList wrapped;
    QTextDocument* doc = Form3->Memo1->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        doc->documentLayout()->blockBoundingRect(block);
        if (block.layout()->lineCount() > 1)
            wrapped << block.text();
    }
    EXPECT_TRUE(wrapped.isEmpty()) << "wrapped at " << Form3->Memo1->viewport()->width() << " px:\n"
                                   << wrapped.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HelpWindow, NarrowingWrapsLinesAndWideningNeverJoinsThem) {
    showHelp();
    const int textLines = textLineCount();

    // Wide enough for the longest line: one screen line per line of text.
    Form3->resize(1000, 517);
    settle();
    Layout wide = layout();
    EXPECT_EQ(wide.blocks, textLines);
    EXPECT_EQ(wide.wrappedBlocks, 0);
    EXPECT_EQ(wide.lines, textLines);

    // Narrow: long lines wrap at the box's width, and no line of text is lost or joined.
    Form3->resize(180, 517);
    settle();
    ASSERT_LT(Form3->Memo1->viewport()->width(), 180);
    Layout narrow = layout();
    EXPECT_EQ(narrow.blocks, textLines);
    EXPECT_GT(narrow.wrappedBlocks, textLines / 4);
    EXPECT_GT(narrow.lines, textLines);
    qreal widest = 0;
    for (QTextBlock block = Form3->Memo1->document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout* l = block.layout();
        for (int i = 0; i < l->lineCount(); ++i)
            widest = std::max(widest, l->lineAt(i).naturalTextWidth());
    }
    EXPECT_LE(widest, Form3->Memo1->viewport()->width());

    // Widening again gives back one screen line per line of text.
    Form3->resize(1000, 517);
    settle();
    wide = layout();
    EXPECT_EQ(wide.blocks, textLines);
    EXPECT_EQ(wide.lines, textLines);
    EXPECT_EQ(Form3->Memo1->toPlainText(), help_text::text());
}

TEST_F(HelpWindow, ClosingOnlyHidesItAndKeepsTypedText) {
    showHelp();
    QTest::keyClick(Form3->Memo1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(Form3->Memo1, QStringLiteral("my note"));
    const QString typed = Form3->Memo1->toPlainText();
    ASSERT_TRUE(typed.endsWith(QStringLiteral("my note")));

    const QPointer<TForm3> window = Form3;
    Form3->close();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull()) << "closing deleted the help window";
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_TRUE(Form1->isVisible());

    // Moved by the user, it comes back in its place below the main window, text as typed.
    Form3->move(300, 300);
    showHelp();
    EXPECT_TRUE(Form3->isVisible());
    const QRect main = Form1->frameGeometry();
    EXPECT_EQ(Form3->frameGeometry().topLeft(), QPoint(main.left(), main.top() + main.height()));
    EXPECT_EQ(Form3->Memo1->toPlainText(), typed);
}

TEST_F(HelpWindow, TypedTextLastsOnlyForThisRun) {
    QTest::keyClicks(Form3->Memo1, QStringLiteral("scribble"));
    ASSERT_NE(Form3->Memo1->toPlainText(), help_text::text());

    // The next start builds the window set anew, with the declared text.
    window_set::destroy();
    window_set::create({&device, &clock});
    EXPECT_EQ(Form3->Memo1->toPlainText(), help_text::text());
}

}  // namespace
