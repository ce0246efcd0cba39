// The confirmation dialog itself, shown modally for real and answered by keys and clicks.
#include "logger_window_support.h"

#include <QPushButton>
#include <QTimer>

namespace {

// Drives the modal dialog Form6 inside its own event loop and checks the number that ShowModal
// returns, besides its designed layout. The answer is queued on a timer first and ShowModal then
// blocks, so the answer runs within the modal loop and has to end it, or the call does not come
// back. The last test takes the long way round: a Delete key in the list of Form4 opens the
// dialog, and the log lines show what its result did.
class ConfirmDialogTest : public WindowFixture {
protected:
    // Shows Form6 modally; once it is up, `answer` acts on it. Returns the dialog's result.
    int showAndAnswer(std::function<void(TForm6&)> answer) {
        bool answered = false;
        // Must be queued before ShowModal blocks. A zero timeout fires once the modal loop starts
        // turning, when the dialog is already up.
        QTimer::singleShot(0, Form6, [&] {
            EXPECT_TRUE(Form6->isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), Form6);
            answered = true;
            answer(*Form6);
        });
        const int result = Form6->ShowModal();
        // Without this, a ShowModal that came back before the timer fired would skip the checks in
        // the lambda unnoticed.
        EXPECT_TRUE(answered);
        EXPECT_FALSE(Form6->isVisible());
        return result;
    }
};

TEST_F(ConfirmDialogTest, IsLaidOutAsDesigned) {
    EXPECT_EQ(Form6->size(), QSize(229, 93));
    EXPECT_EQ(Form6->minimumSize(), Form6->maximumSize()) << "not resizable";
    EXPECT_EQ(Form6->windowTitle(), "Ok to Erase List?");
    EXPECT_TRUE(Form6->windowFlags() & Qt::Tool);
    EXPECT_FALSE(Form6->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(Form6->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(Form6->Label1->geometry(), QRect(8, 16, 209, 25));
    EXPECT_TRUE(Form6->Label1->wordWrap());
    EXPECT_EQ(Form6->Button1->geometry(), QRect(24, 47, 81, 33));
    EXPECT_EQ(Form6->Button1->text(), "OK");
    EXPECT_EQ(Form6->Button2->geometry(), QRect(128, 47, 81, 33));
    EXPECT_EQ(Form6->Button2->text(), "Cancel");
    EXPECT_FALSE(Form6->Button1->isDefault() || Form6->Button2->isDefault());
    EXPECT_FALSE(Form6->Button1->autoDefault() || Form6->Button2->autoDefault());
    EXPECT_EQ(Form6->Button1->nextInFocusChain(), Form6->Button2);
    EXPECT_EQ(Form6->Label1->font().family(), "Tahoma");
    EXPECT_EQ(Form6->Label1->font().pixelSize(), 13);
    EXPECT_TRUE(Form6->Label1->font().bold());
}

TEST_F(ConfirmDialogTest, OkGivesOneAndCancelOrEscGiveTwo) {
    EXPECT_EQ(showAndAnswer([](TForm6& d) { QTest::mouseClick(d.Button1, Qt::LeftButton); }), 1);
    EXPECT_EQ(showAndAnswer([](TForm6& d) { QTest::mouseClick(d.Button2, Qt::LeftButton); }), 2);
    EXPECT_EQ(showAndAnswer([](TForm6& d) { QTest::keyClick(&d, Qt::Key_Escape); }), 2);
    EXPECT_EQ(showAndAnswer([](TForm6& d) { d.close(); }), 2);
    EXPECT_EQ(showAndAnswer([](TForm6& d) { QTest::keyClick(d.Button1, Qt::Key_Space); }), 1);
}

// Enter presses the button that has the focus: OK when the dialog comes up, Cancel after Tab.
TEST_F(ConfirmDialogTest, EnterPressesTheFocusedButton) {
    const auto keys = [](std::initializer_list<Qt::Key> sequence) {
        // The copied initializer_list does not own its keys. Their array lasts to the end of the
        // full expression that calls keys(), so the returned lambda has to be used up within that
        // same expression, as below.
        return [sequence](TForm6& d) {
            for (Qt::Key key : sequence) {
                // Looked up anew for each key, because a Tab moves the focus and the next key must
                // go to the new holder.
                QWidget* focus = d.focusWidget() ? d.focusWidget() : &d;
                QTest::keyClick(focus, key);
            }
            if (d.isVisible())
                d.reject();  // the keys did not end it: fail rather than wait for ever
        };
    };
    EXPECT_EQ(showAndAnswer(keys({Qt::Key_Return})), 1);
    EXPECT_EQ(showAndAnswer(keys({Qt::Key_Enter})), 1);
    EXPECT_EQ(showAndAnswer(keys({Qt::Key_Tab, Qt::Key_Return})), 2);
    EXPECT_EQ(showAndAnswer(keys({Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Enter})), 1);
}

TEST_F(ConfirmDialogTest, DeletingThroughTheRealDialog) {
    Form4->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form4));
    Form4->ListBox1->lines()->setLines({"000:01.0 , A", "000:02.0 , B"});
    Form4->ListBox1->setItemIndex(1);
    // The key click below blocks while the dialog is open, so the answer is queued ahead of it.
    QTimer::singleShot(0, Form6, [] {
        EXPECT_EQ(Form6->windowTitle(), "Click OK to ERASE this item.");
        EXPECT_EQ(Form6->Label1->text(), "000:02.0 , B");
        QTest::keyClick(Form6, Qt::Key_Escape);
    });
    QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
    // Esc gave 2, so both lines are still there; the second round answers OK and loses only the
    // selected line, index 1.
    EXPECT_EQ(Form4->logLines().size(), 2);
    QTimer::singleShot(0, Form6, [] { QTest::mouseClick(Form6->Button1, Qt::LeftButton); });
    QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
    EXPECT_EQ(Form4->logLines(), QStringList{"000:01.0 , A"});
}

}  // namespace
