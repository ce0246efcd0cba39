// A first session, as a new user has it: type events, time them against the wall clock, save,
// clear, and load the list back with its log.
#include "logger_window_support.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

TEST_F(EventWindowTest, AFirstSession) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileDialogScript dialogs;
    ConfirmScript confirm;

    // Type the events over the initial line.
    Form4->Memo1->selectAll();
    QTest::keyClicks(Form4->Memo1, "Pour");
    QTest::keyClick(Form4->Memo1, Qt::Key_Return);
    QTest::keyClicks(Form4->Memo1, "Stir");
    QTest::keyClick(Form4->Memo1, Qt::Key_Return);
    QTest::keyClicks(Form4->Memo1, "Serve");
    EXPECT_EQ(Form4->eventLines(), (QStringList{"Pour", "Stir", "Serve"}));

    Form4->EventEnable->trigger();
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);  // the wall clock starts now
    ASSERT_TRUE(Form1->Playing);
    const struct {
        int atMs;
        int line;
    } clicks[] = {{1200, 0}, {2500, 1}, {4100, 1}, {6000, 2}};
    for (const auto& click : clicks) {
        clock.setMs(Form1->StartTime / 1000000 + click.atMs);
        clickMemo(click.line, 1);
    }
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    ASSERT_FALSE(Form1->Playing);
    const QStringList logged{"000:01.2 , Pour", "000:02.5 , Stir", "000:04.1 , Stir", "000:06.0 , Serve",
                             "Time stamps displayed here."};
    EXPECT_EQ(Form4->logLines(), logged);

    // Save the list and its log, clear the log, and load the list again.
    const QString list = dir.filePath("pour.txt");
    dialogs.answers = {list, list + ".csv", list};
    Form4->EventSave->trigger();
    Form4->LogSave->trigger();
    confirm.answers = {TForm6::mrOk};
    Form4->ClearLogs->trigger();
    EXPECT_TRUE(Form4->logLines().isEmpty());
    Form4->EventLoad->trigger();

    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    EXPECT_EQ(Form4->logLines(), logged);
    EXPECT_EQ(Form4->eventLines(), (QStringList{"Pour", "Stir", "Serve"}));
    EXPECT_EQ(Form4->windowTitle(), list);
    QFile log(list + ".csv");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), logged.join("\r\n").toLatin1() + "\r\n");
}

}  // namespace
