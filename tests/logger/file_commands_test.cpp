// The four file commands of the event window, on real files in a temporary folder.
#include "app/error_box.h"
#include "logger/text_file.h"
#include "logger/file_replace.h"
#include "logger_window_support.h"
#include "fixtures/as_nobody.h"
#include "fixtures/small_file_system.h"
#include "fixtures/temp_folder.h"
#include "fixtures/test_text.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QListView>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <iostream>
#include <unistd.h>

namespace {

// Drives the menu commands of the event window with scripted answers in place of the file dialogs,
// then checks three sides: the window's lists and names, the messages shown, and the bytes left in
// the temporary folder. A test writes its files with `write`, sends a command through `run`, and
// compares with `read` or `entries`.
class FileCommandsTest : public EventWindowTest, protected TempFolder {
protected:
    void SetUp() override {
        EventWindowTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // write files without a folder. The window is set up first.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        // Some tests replace the function that writes to disk. TearDown also runs after a failed
        // ASSERT has left the test early, so the replacement cannot leak into the next test.
        file_replace::setWriter({});
        EventWindowTest::TearDown();
    }

    // Runs a menu command with the file dialog answering `answer`.
    void run(QAction* command, const std::optional<QString>& answer) {
        // The answer is queued before the trigger because the command asks for its file while
        // `trigger()` runs. An empty optional plays the user who cancels.
        dialogs.answers.push_back(answer);
        command->trigger();
        // An answer still queued would be handed to the next command and shift all later answers
        // by one, so a command that asked for nothing is reported at once.
        EXPECT_TRUE(dialogs.answers.empty()) << "the command showed no dialog";
    }

    // Holds the answers still to give and the requests the commands made, in order. Tests look at
    // the requests to see what a dialog proposed.
    FileDialogScript dialogs;
};

TEST_F(FileCommandsTest, LoadListLoadsTheMatchingLogAndNamesEverything) {
    write("pour.txt", "Pour\r\nStir\r\nMix");
    // The log is written out of order (3, 1, 2 seconds) so that the check below also shows the
    // sorting. Its name is the list's full name with `.csv` added, which is how Load List finds
    // it.
    write("pour.txt.csv", "000:03.0 , Mix\r\n000:01.0 , Pour\r\n000:02.0 , Stir\r\n");
    run(Form4->EventLoad, path("pour.txt"));

    EXPECT_EQ(Form4->Memo1->toPlainText(), "Pour\nStir\nMix");
    EXPECT_EQ(Form4->logLines(), (QStringList{"000:01.0 , Pour", "000:02.0 , Stir", "000:03.0 , Mix"}));
    EXPECT_EQ(Form4->EventListName, path("pour.txt"));
    EXPECT_EQ(Form4->LogListName, path("pour.txt.csv"));
    // The names are built by adding to the list's whole name, extension included: `pour.txt` gives
    // `pour.txt.csv` and `pour.txt.tab`.
    EXPECT_EQ(Form4->TableListName, path("pour.txt.tab"));
    EXPECT_EQ(Form4->windowTitle(), path("pour.txt"));
    EXPECT_TRUE(errors.messages.isEmpty());

    const file_dialog::Request& request = dialogs.requests.at(0);
    EXPECT_EQ(request.kind, file_dialog::Kind::Open);
    EXPECT_EQ(request.filter, "*.TXT List|*.txt");
    EXPECT_EQ(request.proposedName, "") << "nothing is proposed the first time";
}

TEST_F(FileCommandsTest, LoadListWithoutALogKeepsTheLogList) {
    write("a.txt", "A");
    write("a.txt.csv", "000:01.0 , A\r\n");
    write("b.txt", "B");
    ASSERT_TRUE(QDir(dir.path()).mkdir("b.txt.csv"));  // a folder is not a log file
    run(Form4->EventLoad, path("a.txt"));
    run(Form4->EventLoad, path("b.txt"));
    EXPECT_EQ(Form4->Memo1->toPlainText(), "B");
    EXPECT_EQ(Form4->logLines(), QStringList{"000:01.0 , A"}) << "the log of the other list stays";
    // The name moves to the new list even though no log was read, so after this load the log list
    // holds lines of `a.txt` under the name that belongs to `b.txt`.
    EXPECT_EQ(Form4->LogListName, path("b.txt.csv"));
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST_F(FileCommandsTest, TheDialogsProposeWhatTheyShould) {
    write("pour.txt", "Pour");
    write("log.csv", "");
    // The seven commands match the seven rows of the table below, in order. The cancelled ones
    // only record what was proposed. The two loads in the middle change the state that the later
    // rows depend on.
    run(Form4->EventSave, std::nullopt);
    run(Form4->LogSave, std::nullopt);
    run(Form4->EventLoad, path("pour.txt"));
    run(Form4->LogLoad, path("log.csv"));
    run(Form4->EventLoad, std::nullopt);
    run(Form4->EventSave, std::nullopt);
    run(Form4->LogSave, std::nullopt);

    // The two Open dialogs share one remembered name: after loading `pour.txt`, Load Log proposes
    // that file, and after loading `log.csv`, Load List proposes that one. The Save dialogs
    // propose the current name of their own list instead, so the last two rows differ.
    struct Expected {
        file_dialog::Kind kind;
        const char* filter;
        QString proposed;
    } expected[] = {
        {file_dialog::Kind::Save, "*.TXT List|*.txt", "Events.txt"},
        {file_dialog::Kind::Save, "*.CSV Logs|*.csv", "Events.txt.csv"},
        {file_dialog::Kind::Open, "*.TXT List|*.txt", ""},
        {file_dialog::Kind::Open, "*.CSV Logs|*.csv", path("pour.txt")},  // the last file chosen to open
        {file_dialog::Kind::Open, "*.TXT List|*.txt", path("log.csv")},
        {file_dialog::Kind::Save, "*.TXT List|*.txt", path("pour.txt")},
        {file_dialog::Kind::Save, "*.CSV Logs|*.csv", path("log.csv")},
    };
    // This has to be an ASSERT: the loop indexes the requests by the rows of the table, and with
    // fewer requests than rows it would read past their end.
    ASSERT_EQ(dialogs.requests.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(dialogs.requests[i].kind, expected[i].kind) << i;
        EXPECT_EQ(dialogs.requests[i].filter, expected[i].filter) << i;
        EXPECT_EQ(dialogs.requests[i].proposedName, expected[i].proposed) << i;
        EXPECT_EQ(dialogs.requests[i].parent, Form4) << i;
    }
}

// The real dialogs, with no script to answer them.
class RealFileDialogs : public EventWindowTest, protected TempFolder {};

// The type box shows the filter's text, and its pattern picks the files.
TEST_F(RealFileDialogs, TheTypeBoxShowsTheFilterText) {
    // This fixture has no SetUp of its own, so the folder is checked here.
    ASSERT_TRUE(dir.isValid());
    write("pour.txt", "Pour");
    write("pour.csv", "");
    // Both files exist in each round. A filter such as `*.TXT List|*.txt` must be split at the
    // bar: the left part is shown in the type box, and the right part leaves one of the two files
    // in the view.
    const struct {
        QAction* command;
        const char* shown;
        const char* listed;
    } cases[] = {
        {Form4->EventLoad, "*.TXT List", "pour.txt"},
        {Form4->EventSave, "*.TXT List", "pour.txt"},
        {Form4->LogLoad, "*.CSV Logs", "pour.csv"},
        {Form4->LogSave, "*.CSV Logs", "pour.csv"},
    };
    for (const auto& c : cases) {
        QStringList shown;
        QStringList listed;
        // `trigger()` does not return until the modal dialog closes, so the inspection has to be
        // scheduled beforehand. The zero timer fires in the dialog's own event loop. The captured
        // references stay valid because the timer's work ends before `trigger()` returns.
        QTimer::singleShot(0, Form4, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(dir.path());
            // The child is looked up by the object name that Qt's own widget dialog gives it. A
            // native platform dialog has no such children.
            const auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(types, nullptr);
            for (int i = 0; i < types->count(); ++i)
                shown << types->itemText(i);
            // The dialog's file model reads a folder in the background, so the rows arrive some
            // time after `setDirectory`. The macro keeps the event loop turning until at least one
            // row is there, for five seconds at most.
            QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QListView*>(QStringLiteral("listView"))->model()->rowCount(
                                         dialog->findChild<QListView*>(QStringLiteral("listView"))->rootIndex()) > 0,
                                     5000);
            const QListView* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            // Rows are counted below the view's root index because the model holds the whole file
            // tree, not just the folder shown.
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            // Rejecting ends the blocked `trigger()` as a cancel, so the save commands write
            // nothing over the two files.
            dialog->reject();
        });
        c.command->trigger();
        EXPECT_EQ(shown, QStringList{c.shown});
        EXPECT_EQ(listed, QStringList{c.listed});
    }
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST_F(FileCommandsTest, CancelChangesNothing) {
    for (QAction* command : {Form4->EventLoad, Form4->EventSave, Form4->LogLoad, Form4->LogSave})
        run(command, std::nullopt);
    // The values checked here are those of a fresh window, so a command that stored a name or
    // cleared a list before looking at the answer would show up.
    EXPECT_EQ(Form4->EventListName, "Events.txt");
    EXPECT_EQ(Form4->LogListName, "Events.txt.csv");
    EXPECT_EQ(Form4->windowTitle(), "Event List");
    EXPECT_EQ(Form4->logLines(), QStringList{"Time stamps displayed here."});
    // An empty folder shows that the two save commands did not create a file before they knew
    // whether one was chosen.
    EXPECT_TRUE(entries().isEmpty());
}

// One row of a load-and-save table: the bytes on disk, the text the editor should then hold, and
// the bytes a save should write. The log test leaves `editor` empty and does not compare it.
struct RoundTrip {
    const char* what;
    QByteArray file;
    QString editor;
    QByteArray saved;
};

TEST_F(FileCommandsTest, EventListFilesComeBackAsTheyShould) {
    // The editor holds LF whatever the file had, and a save writes CR LF, so the UTF-16 BE row
    // grows from 8 bytes to 10 by one two-byte CR. UTF-16 rows pass their length because a NUL
    // would end the string early. The UTF-8 mark is a literal of its own because `\xBF` followed
    // by `Caf` would be read as one long hex escape.
    const RoundTrip cases[] = {
        {"CR LF, no final break", "Pour\r\nStir", "Pour\nStir", "Pour\r\nStir"},
        {"a final break", "Pour\r\nStir\r\n", "Pour\nStir\n", "Pour\r\nStir\r\n"},
        {"LF only", "Pour\nStir\n", "Pour\nStir\n", "Pour\r\nStir\r\n"},
        {"CR only", "Pour\rStir\r\rMix", "Pour\nStir\n\nMix", "Pour\r\nStir\r\n\r\nMix"},
        {"empty", "", "", ""},
        {"Windows-1252", "Caf\xE9 \x80\xA0", u"Caf\u00e9 \u20ac\u00a0"_qs, "Caf\xE9 \x80\xA0"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "Caf\xC3\xA9\r\n", u"Caf\u00e9\n"_qs, "\xEF\xBB\xBF" "Caf\xC3\xA9\r\n"},
        {"UTF-16 LE", QByteArray("\xFF\xFE" "A\0\r\0\n\0B\0", 10), "A\nB", QByteArray("\xFF\xFE" "A\0\r\0\n\0B\0", 10)},
        {"UTF-16 BE", QByteArray("\xFE\xFF\0A\0\n\0B", 8), "A\nB", QByteArray("\xFE\xFF\0A\0\r\0\n\0B", 10)},
    };
    for (const RoundTrip& c : cases) {
        // The same two names are used in each round, so each save also replaces the longer or
        // shorter file of the round before.
        write("in.txt", c.file);
        run(Form4->EventLoad, path("in.txt"));
        EXPECT_EQ(read("in.txt"), c.file) << c.what << ": reading leaves the file alone";
        EXPECT_EQ(Form4->Memo1->text(), c.editor) << c.what;
        run(Form4->EventSave, path("out.txt"));
        EXPECT_EQ(read("out.txt"), c.saved) << c.what;
    }
    // After all the rounds just the two named files are there: a save leaves no working file in
    // the folder.
    EXPECT_EQ(entries(), (QStringList{"in.txt", "out.txt"}));
}

// Characters the editor would take for line breaks of its own keep an event one event, and come
// back as themselves.
TEST_F(FileCommandsTest, EveryLineOfAListFileStaysOneEvent) {
    // The three characters are U+2029, U+FDD0 and U+FDD1 in UTF-8, one in each line. The file has
    // two real breaks and so three events.
    const QByteArray file = "\xEF\xBB\xBF" "A\xE2\x80\xA9" "B\r\nC\xEF\xB7\x90" "D\r\nE\xEF\xB7\x91" "F";
    write("odd.txt", file);
    run(Form4->EventLoad, path("odd.txt"));
    // `eventLines()` gives the characters of the file, while the editor's plain text below shows
    // replacements. A save built from the plain text would lose them, and the byte comparison at
    // the end would fail.
    EXPECT_EQ(Form4->eventLines(), (QStringList{u"A\u2029B"_qs, u"C\ufdd0D"_qs, u"E\ufdd1F"_qs}));
    EXPECT_EQ(Form4->Memo1->blockCount(), 3);
    EXPECT_EQ(Form4->Memo1->toPlainText(), u"A\ufffdB\nC\ufffdD\nE\ufffdF"_qs) << "shown as U+FFFD";
    run(Form4->EventSave, path("saved.txt"));
    EXPECT_EQ(read("saved.txt"), file);
}

// Every byte a load reads, a save writes back: in each encoding, as the list and as the log, the
// bytes of the issue that were changed (invalid UTF-8, the characters the editor keeps for
// itself, an odd last byte of UTF-16) and a few more. The line breaks are CR LF and the log
// lines in order, so that a save has nothing of its own to change.
TEST_F(FileCommandsTest, EveryByteALoadReadsASaveWritesBack) {
    // `mark` is what stands at the start of the file. An empty one means Windows-1252, the
    // encoding taken when no mark is found.
    struct Encoding {
        const char* name;
        QByteArray mark;
        std::function<QByteArray(const QString&)> encode;
    };
    // Builds an encoder for one byte order. `P` (U+0050) becomes 50 00 when `little` is set and 00
    // 50 otherwise. It works on single code units and adds no mark.
    const auto utf16 = [](bool little) {
        return [little](const QString& text) {
            QByteArray out;
            for (const QChar c : text) {
                const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
                out.append(little ? low : high).append(little ? high : low);
            }
            return out;
        };
    };
    // Latin-1 can stand in for Windows-1252 here because the texts passed to this encoder are
    // plain ASCII, where both give the same bytes.
    const Encoding encodings[] = {
        {"Windows-1252", "", [](const QString& text) { return text.toLatin1(); }},
        {"UTF-8", "\xEF\xBB\xBF", [](const QString& text) { return text.toUtf8(); }},
        {"UTF-16 LE", "\xFF\xFE", utf16(true)},
        {"UTF-16 BE", "\xFE\xFF", utf16(false)},
    };
    struct Bytes {
        const char* what;
        // What the second line holds after its stamp; an even number of bytes, for UTF-16.
        std::function<QByteArray(const Encoding&)> bytes;
        // Set for the row whose file ends in half a UTF-16 unit. The extra byte is added after the
        // last line break, not inside the tested line.
        bool oddLastByte = false;                           // one byte more after the last line
    };
    // Gives the same bytes whatever the encoding, so each row means something different in each
    // file: C3 28 is broken UTF-8, two characters of Windows-1252, and one unit in UTF-16.
    const auto raw = [](QByteArray bytes) { return [bytes](const Encoding&) { return bytes; }; };
    // Gives one character in the file's own encoding. Windows-1252 has no place for these
    // characters, so there the three UTF-8 bytes are used, which that file reads as three separate
    // characters.
    const auto character = [](char16_t c) {
        return [c](const Encoding& e) { return e.mark.isEmpty() ? QString(QChar(c)).toUtf8() : e.encode(QString(QChar(c))); };
    };
    // Each `raw` entry has an even length, or the CR LF after it would be split across two UTF-16
    // units. In the NUL row the little-endian units are DC00 and D800, a low surrogate before a
    // high one, so the two do not form a pair.
    const Bytes strings[] = {
        {"Bad ff fe X", raw("Bad\xFF\xFEX")},
        {"c3 (", raw("\xC3(")},
        {"U+2029", character(0x2029)},
        {"U+FDD0", character(0xFDD0)},
        {"U+FDD1", character(0xFDD1)},
        {"an odd last byte", raw("x\xFF"), true},
        {"a cut-off sequence, a surrogate's form, an overlong NUL", raw("\xE2\x80\xED\xA0\x80\xC0\x80\xF4\x90\xFE")},
        {"a lone surrogate of UTF-16, NUL", raw(QByteArray("\x00\xDC\x00\xD8\x00\x00", 6))},
        {"the undefined bytes of Windows-1252", raw("\x81\x8D\x8F\x90\x9D\x80")},
    };
    for (const Encoding& e : encodings) {
        for (const Bytes& b : strings) {
            SCOPED_TRACE(std::string(e.name) + ", " + b.what);
            const QByteArray crlf = e.encode("\r\n");
            // The tested bytes sit between two ordinary lines, so a break wrongly seen in them, or
            // a break swallowed by them, changes the count of three. The stamps rise, so sorting
            // the log moves nothing.
            QByteArray file = e.mark + e.encode("000:01.0 , Pour") + crlf + e.encode("000:02.0 , ") + b.bytes(e) + crlf +
                              e.encode("000:03.0 , Serve") + crlf;
            // Only UTF-16 has a last byte that is odd; elsewhere the line holds it.
            const QByteArray tail = b.oddLastByte && e.encode("a").size() == 2 ? QByteArray("\xFF") : QByteArray();
            file += tail;
            write("in.txt", file);
            write("in.csv", file);

            run(Form4->EventLoad, path("in.txt"));
            EXPECT_EQ(Form4->eventLines().size(), 3) << "each line stays one event";
            run(Form4->EventSave, path("out.txt"));
            EXPECT_EQ(read("out.txt"), file) << "Save List";

            run(Form4->LogLoad, path("in.csv"));
            EXPECT_EQ(Form4->logLines().size(), 3);
            run(Form4->LogSave, path("out.csv"));
            EXPECT_EQ(read("out.csv"), file) << "Save Log";

            // A click logs the line as the file has it: the log saved gives the line's bytes.
            log()->clear();
            // The window lives through all the rounds, so logging may already be on from an
            // earlier one. The command is triggered only while it is off.
            if (!Form4->eventListEnabled())
                Form4->EventEnable->trigger();
            at(4000);
            clickMemo(1, 3);
            run(Form4->LogSave, path("clicked.csv"));
            // The clock at 4000 ms gives the stamp `000:04.0`, and the event name is the whole
            // second line, its own stamp included. The odd last byte of the loaded log is expected
            // at the end even though the lines it followed were cleared.
            const QByteArray line = e.encode("000:04.0 , 000:02.0 , ") + b.bytes(e) + crlf;
            EXPECT_EQ(read("clicked.csv"), e.mark + line + tail) << "the logged line";
        }
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
}

TEST_F(FileCommandsTest, LogFilesComeBackSortedWithCrLf) {
    // Lines are ordered by their text, not by a parsed time. So `,,,` comes before `12` and `12`
    // before `Pour`, and an empty line comes first. Each line gets a CR LF, also a last one that
    // had none: the UTF-16 BE row grows from 10 bytes to 14. No lines means no break at all.
    const RoundTrip cases[] = {
        {"out of order", "000:03.0 , Mix\r\n000:01.0 , Pour\r\n000:02.0 , Stir", "",
         "000:01.0 , Pour\r\n000:02.0 , Stir\r\n000:03.0 , Mix\r\n"},
        {"LF and CR breaks, an empty line", "b\n\na\rc\n", "", "\r\na\r\nb\r\nc\r\n"},
        {"empty", "", "", ""},
        {"only the UTF-8 mark", "\xEF\xBB\xBF", "", "\xEF\xBB\xBF"},
        {"UTF-16 BE", QByteArray("\xFE\xFF\0b\0\r\0\n\0a", 10), "", QByteArray("\xFE\xFF\0a\0\r\0\n\0b\0\r\0\n", 14)},
        {"not log lines at all", "Pour\r\n,,,\r\n12\r\n", "", ",,,\r\n12\r\nPour\r\n"},
    };
    for (const RoundTrip& c : cases) {
        write("in.csv", c.file);
        run(Form4->LogLoad, path("in.csv"));
        EXPECT_EQ(read("in.csv"), c.file) << c.what;
        EXPECT_EQ(Form4->LogListName, path("in.csv"));
        run(Form4->LogSave, path("out.csv"));
        EXPECT_EQ(read("out.csv"), c.saved) << c.what;
        EXPECT_EQ(Form4->LogListName, path("out.csv"));
    }
}

TEST_F(FileCommandsTest, LoadingALogTwiceGivesTheSameList) {
    write("log.csv", "000:02.0 , B\r\n000:01.0 , A\r\n");
    // A line is selected first, so that the -1 below shows the load clearing a selection and not
    // merely finding none.
    Form4->ListBox1->setItemIndex(0);
    run(Form4->LogLoad, path("log.csv"));
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), -1) << "the selection goes with the list";
    run(Form4->LogLoad, path("log.csv"));
    EXPECT_EQ(Form4->logLines(), (QStringList{"000:01.0 , A", "000:02.0 , B"}));
}

TEST_F(FileCommandsTest, EachListRemembersItsOwnEncoding) {
    write("list.txt", "\xEF\xBB\xBFPour");
    // A file of nothing but its mark has no lines but still fixes the encoding, here UTF-16 LE.
    write("log.csv", "\xFF\xFE");
    run(Form4->EventLoad, path("list.txt"));
    run(Form4->LogLoad, path("log.csv"));
    EXPECT_EQ(Form4->eventListEncoding(), text_codec::Encoding::Utf8);
    EXPECT_EQ(Form4->logListEncoding(), text_codec::Encoding::Utf16LE);

    // Clearing keeps the encodings.
    ConfirmScript confirm;
    // One answer for each of the two Clear commands below.
    confirm.answers = {TForm6::mrOk, TForm6::mrOk};
    Form4->ClearEvents->trigger();
    Form4->ClearLogs->trigger();
    // The euro sign shows which encoding was kept: it is AC 20 in UTF-16 LE. The line has 12
    // characters, so with CR LF and the mark the saved file has 2 + 14 * 2 = 30 bytes.
    Form4->addLogLine(u"000:01.0 , \u20ac"_qs);
    run(Form4->EventSave, path("list2.txt"));
    run(Form4->LogSave, path("log2.csv"));
    // The cleared list still writes its mark, so the file would load as UTF-8 again.
    EXPECT_EQ(read("list2.txt"), "\xEF\xBB\xBF");
    EXPECT_EQ(read("log2.csv"), QByteArray("\xFF\xFE" "0\0" "0\0" "0\0" ":\0" "0\0" "1\0" ".\0" "0\0" " \0" ",\0" " \0" "\xAC\x20" "\r\0\n\0", 30));
}

TEST_F(FileCommandsTest, ListsWithoutAnEncodingSaveInWindows1252) {
    // U+00E9 has a place in Windows-1252, as the byte E9. U+4E2D has none and is saved as a
    // question mark.
    Form4->Memo1->setPlainText(u"Caf\u00e9 \u4e2d"_qs);
    // A fresh window shows a placeholder line in the log list, which would otherwise be saved too.
    Form4->ListBox1->lines()->clear();
    run(Form4->LogSave, path("empty.csv"));
    EXPECT_EQ(read("empty.csv"), "") << "an empty log list is a file of zero bytes";
    run(Form4->EventSave, path("list"));
    EXPECT_EQ(read("list"), "Caf\xE9 ?") << "saved under exactly the typed name";
    EXPECT_EQ(Form4->EventListName, path("list"));
}

TEST_F(FileCommandsTest, SaveListAndLoadLogLeaveTheOtherNamesAlone) {
    write("pour.txt", "Pour");
    write("other.csv", "000:01.0 , Other\r\n");
    run(Form4->EventLoad, path("pour.txt"));
    run(Form4->EventSave, path("renamed.txt"));
    // Save List renames the list alone. The title, the log name and the table name still follow
    // the file that was loaded.
    EXPECT_EQ(Form4->windowTitle(), path("pour.txt"));
    EXPECT_EQ(Form4->LogListName, path("pour.txt.csv"));
    EXPECT_EQ(Form4->TableListName, path("pour.txt.tab"));
    run(Form4->LogLoad, path("other.csv"));
    EXPECT_EQ(Form4->Memo1->toPlainText(), "Pour");
    EXPECT_EQ(Form4->EventListName, path("renamed.txt"));
    EXPECT_EQ(Form4->TableListName, path("pour.txt.tab"));
}

TEST_F(FileCommandsTest, LoadListThatCannotBeOpened) {
    run(Form4->EventLoad, path("missing.txt"));
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_EQ(errors.messages[0],
              QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(path("missing.txt")));
    // The list name and the title already belong to the missing file after the failure, while the
    // text, the log name and the table name keep their first values. A failed load therefore stops
    // between these two groups.
    EXPECT_EQ(Form4->EventListName, path("missing.txt"));
    EXPECT_EQ(Form4->windowTitle(), path("missing.txt"));
    EXPECT_EQ(Form4->Memo1->toPlainText(), "Enter List of Events Here");
    EXPECT_EQ(Form4->logLines(), QStringList{"Time stamps displayed here."});
    EXPECT_EQ(Form4->LogListName, "Events.txt.csv");
    EXPECT_EQ(Form4->TableListName, "Events.txt.tab");
}

TEST_F(FileCommandsTest, LoadListWhoseLogCannotBeOpened) {
    write("pour.txt", "Pour");
    write("pour.txt.csv", "000:01.0 , Pour\r\n");
    // With no permission bits set the file exists but cannot be read, which sets this case apart
    // from a list that has no log.
    QFile(path("pour.txt.csv")).setPermissions({});
    // Root can open every file: as root, the list is loaded by nobody, whose folder and files these are.
    for (const QString& name : {dir.path(), path("pour.txt"), path("pour.txt.csv")})
        ASSERT_TRUE(as_nobody::giveToNobody(name)) << name.toStdString();
    {
        // The change of user covers just the load. The braces end it before the checks.
        as_nobody::AsNobody nobody;
        run(Form4->EventLoad, path("pour.txt"));
    }
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_EQ(errors.messages[0], QStringLiteral("Cannot open file \"%1\". Permission denied").arg(path("pour.txt.csv")));
    // The list is loaded before its log is tried, so the failure costs the log alone. The log name
    // has moved on by then, but the old log lines stay.
    EXPECT_EQ(Form4->Memo1->toPlainText(), "Pour");
    EXPECT_EQ(Form4->LogListName, path("pour.txt.csv"));
    EXPECT_EQ(Form4->logLines(), QStringList{"Time stamps displayed here."});
}

TEST_F(FileCommandsTest, LoadLogThatCannotBeOpened) {
    // A folder chosen in Load Log is an error, whereas Load List passes over a folder that stands
    // where its log would be.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
    struct Case {
        QString name;
        const char* reason;
    } cases[] = {
        {path("folder.csv"), "Is a directory"},
        {path("missing.csv"), "No such file or directory"},
        {path("no such folder/log.csv"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        // The comparison below is with a list of exactly one message, so those of the earlier
        // rounds must go.
        errors.messages.clear();
        run(Form4->LogLoad, c.name);
        EXPECT_EQ(errors.messages, QStringList{QStringLiteral("Cannot open file \"%1\". %2").arg(c.name, c.reason)});
        // The name is taken over even when the file cannot be opened, while the lines stay as they
        // were.
        EXPECT_EQ(Form4->LogListName, c.name);
        EXPECT_EQ(Form4->logLines(), QStringList{"Time stamps displayed here."});
    }
}

// A file far larger than memory chosen by mistake: a message, and the unsaved work stays.
TEST_F(FileCommandsTest, LoadingAFileTooLargeToHoldKeepsTheLists) {
    // Physical memory in bytes. The file is made four times that, but at least 100 GiB: a machine
    // with 16 GiB gets 100, one with 64 GiB gets 256.
    const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
    QFile huge(path("disk.img"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(std::max<qint64>(memory * 4, qint64(100) << 30)));  // sparse: no disk space used
    huge.close();
    // Text that is in no file, so a load that cleared the editor before checking the size would
    // lose it.
    Form4->Memo1->setPlainText("Pour");
    run(Form4->LogLoad, path("disk.img"));
    run(Form4->EventLoad, path("disk.img"));
    const QString message = QStringLiteral("Cannot open file \"%1\". File too large").arg(path("disk.img"));
    EXPECT_EQ(errors.messages, (QStringList{message, message}));
    EXPECT_EQ(Form4->Memo1->text(), "Pour");
    EXPECT_EQ(Form4->logLines(), QStringList{"Time stamps displayed here."});
}

// The windows go on while a file is read. A second load asked for meanwhile (a file dropped on
// the window) is refused with a message; the first one ends as if alone.
TEST_F(FileCommandsTest, ALoadAskedForWhileAFileIsReadIsRefused) {
    QByteArray log;
    // Each line has 17 bytes, so the file has 8,500,000.
    for (int i = 0; i < 500'000; ++i)  // some 8 MB: its read outlasts a turn of the event loop
        log += "000:0" + QByteArray::number(i % 10) + ".0 , Pour\r\n";
    write("long.csv", log);
    write("other.txt", "Stir");
    int turns = 0;
    // Queued before the command, the timer can fire only if something inside the command turns the
    // event loop. If the read blocked the window, `turns` would still be 0 right after `run`.
    QTimer::singleShot(0, Form4, [&] {
        ++turns;
        // This load is called directly and not through the menu, so it needs no dialog answer. The
        // refusal shows up among the messages checked below.
        error_box::guard([&] { Form4->loadEventList(path("other.txt")); });
    });
    run(Form4->LogLoad, path("long.csv"));
    EXPECT_EQ(turns, 1) << "the event loop turned while the log was read";
    EXPECT_EQ(errors.messages,
              QStringList{QStringLiteral("Cannot open file \"%1\". Another file is still being read").arg(path("other.txt"))});
    EXPECT_EQ(Form4->logLines().size(), 500'000);
    EXPECT_EQ(Form4->LogListName, path("long.csv"));
    // The refused load must leave no trace: the editor still has its first text, and the running
    // load keeps its own name and all its lines.
    EXPECT_EQ(Form4->Memo1->text(), "Enter List of Events Here");
}

TEST_F(FileCommandsTest, AFileThatVanishesAfterTheDialogIsReported) {
    write("log.csv", "000:01.0 , A\r\n");
    // The file goes while the dialog is open.
    struct WhileTheDialogIsOpen : FileDialogScript {
        // Runs when the command asks for a file, so the name it then gets back is of a file that
        // was there when the command started and is gone when it is opened.
        void asking(const file_dialog::Request&) override { QFile::remove(file); }
        QString file;
    } dialog;
    dialog.file = path("log.csv");
    dialog.answers = {path("log.csv")};
    // Triggered directly, because `run` would queue the answer in the fixture's `dialogs` and not
    // in this script.
    Form4->LogLoad->trigger();
    EXPECT_EQ(errors.messages,
              QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(path("log.csv"))});
    EXPECT_EQ(Form4->logLines(), QStringList{"Time stamps displayed here."});
}

TEST_F(FileCommandsTest, BadInputLoadsWhatIsThere) {
    // 37 is odd, so 256 steps in a row give each byte value once, and 4096 steps give each 16
    // times. NUL, CR and LF are among them.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 37) & 0xFF));
    // The short line has the earlier stamp but comes second. The log list sorts it to the front,
    // while the event list must keep the file's order, which the last check relies on.
    const QByteArray megabyteLine = "000:01.0 , " + QByteArray(1 << 20, 'x') + "\r\n000:00.5 , short\r\n";
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"binary with NUL bytes", binary},
        {"UTF-8 mark then invalid UTF-8", "\xEF\xBB\xBF" "000:01.0 , \xC3\x28\xFF\r\n\xE2\x82"},
        {"UTF-16 with an odd byte count", QByteArray("\xFF\xFE" "a\0\n\0b", 7)},
        {"a line of a megabyte", megabyteLine},
    };
    for (const auto& c : cases) {
        errors.messages.clear();
        write("bad.csv", c.file);
        write("bad.txt", c.file);
        run(Form4->LogLoad, path("bad.csv"));
        run(Form4->EventLoad, path("bad.txt"));
        EXPECT_TRUE(errors.messages.isEmpty()) << c.what;
        EXPECT_EQ(read("bad.csv"), c.file) << c.what << ": reading changed the file";
        EXPECT_EQ(read("bad.txt"), c.file) << c.what << ": reading changed the file";
        // Rows of broken bytes have no obvious line count, so the expected one comes from the
        // codec's own decoding and splitting.
        const QStringList expected = text_codec::splitLines(text_codec::decode(c.file).text);
        EXPECT_EQ(Form4->logLines().size(), expected.size()) << c.what;
        // The window still works: a click logs, the lists save.
        if (!Form4->eventListEnabled())
            Form4->EventEnable->trigger();
        // The first line is clicked in each case, however odd its content, and must add exactly
        // one line to the log.
        clickMemo(0);
        EXPECT_EQ(Form4->logLines().size(), expected.size() + 1) << c.what;
        run(Form4->LogSave, path("again.csv"));
        run(Form4->EventSave, path("again.txt"));
        EXPECT_TRUE(errors.messages.isEmpty()) << c.what;
    }
    // The megabyte line is kept whole.
    EXPECT_EQ(read("again.txt"), megabyteLine);
}

// A binary file loaded as a list: a line of every byte but CR and LF, far longer than a row of
// the editor. Clicks on its rows log it, and Save List writes the very same bytes.
TEST_F(FileCommandsTest, AListWithALongLineOfBinaryBytesSavesTheSameBytes) {
    QByteArray line;
    // Stops at exactly five full rows and 17 bytes, since one byte at most is added at a time. The
    // factor 131 is odd, so the sequence runs through all byte values. CR and LF are left out
    // because they would end the line.
    for (int i = 0; line.size() < 5 * EventEditor::kLongestRow + 17; ++i) {
        const char byte = char((i * 131 + 7) & 0xFF);
        if (byte != '\r' && byte != '\n')
            line.append(byte);
    }
    // Starting with `Pour` keeps the file free of an encoding mark, so it is read as Windows-1252,
    // where one byte is one character.
    const QByteArray file = "Pour\r\n" + line + "\r\nServe\r\n";
    write("binary.txt", file);
    run(Form4->EventLoad, path("binary.txt"));
    EXPECT_TRUE(errors.messages.isEmpty());
    // `Pour` takes one block, the long line six (five full rows and the 17 bytes left), `Serve`
    // one, and the empty line after the final break one.
    EXPECT_EQ(Form4->Memo1->blockCount(), 1 + 6 + 1 + 1) << "the long line is shown in rows";

    Form4->EventEnable->trigger();
    log()->clear();
    at(2500);
    // Blocks 1 and 6 are the first and the last row of the same long line. Both clicks must log
    // the line from its start, not the part shown in the clicked row.
    clickMemo(1, 3);
    clickMemo(6, 3);
    // A logged name is cut to `kMaxEventName` characters. The list file itself is not cut.
    const QString logged = "000:02.5 , " + text_codec::decode(line).text.left(TForm4::kMaxEventName);
    EXPECT_EQ(Form4->logLines(), (QStringList{logged, logged}));

    run(Form4->EventSave, path("saved.txt"));
    EXPECT_EQ(read("saved.txt"), file);
    run(Form4->LogSave, path("saved.csv"));
    // Cutting bytes here matches cutting characters above only because each byte of this file is
    // one character.
    const QByteArray loggedBytes = "000:02.5 , " + line.left(TForm4::kMaxEventName) + "\r\n";
    EXPECT_EQ(read("saved.csv"), loggedBytes + loggedBytes);
    EXPECT_TRUE(errors.messages.isEmpty());
}

// "Save List": a name as long as the folder allows is saved.
TEST_F(FileCommandsTest, SaveListUnderALongName) {
    // 251 letters and the four of `.txt` make 255. A save that first wrote to a longer name made
    // from this one, with a suffix say, could not create it.
    const QString longName = QString(251, QLatin1Char('n')) + QStringLiteral(".txt");  // 255 bytes
    Form4->Memo1->setPlainText("Pour\nStir");
    run(Form4->EventSave, path(longName));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join("\n").toStdString();
    EXPECT_EQ(read(longName), "Pour\r\nStir");
}

// "Save Log": a log file with a second link (a copy kept elsewhere by `ln`) stays one file with
// the new log under both names.
TEST_F(FileCommandsTest, SaveLogKeepsHardLinks) {
    write("log.csv", "000:01.0 , old\r\n");
    // A hard link is a second name for the same file. A save that wrote a new file and renamed it
    // over `log.csv` would leave `copy.csv` with the old line.
    ASSERT_EQ(::link(QFile::encodeName(path("log.csv")).constData(), QFile::encodeName(path("copy.csv")).constData()), 0);
    Form4->ListBox1->lines()->setLines({"000:02.0 , new"});
    run(Form4->LogSave, path("log.csv"));
    EXPECT_TRUE(errors.messages.isEmpty());
    EXPECT_EQ(read("log.csv"), "000:02.0 , new\r\n");
    EXPECT_EQ(read("copy.csv"), "000:02.0 , new\r\n") << "the link still names the same file";
}

// A save that fails shows one box that says why; the earlier file stays byte for byte, nothing
// is left beside it, the list stays for another try and the command keeps the name it was given.
TEST_F(FileCommandsTest, AFailedSaveSaysWhyAndKeepsTheEarlierFileAndTheList) {
    // `None` means the path itself makes the save fail. `DiskFillsPartWay` replaces the write
    // function. `DiskFull` uses a real, small file system with almost no room left.
    enum class Fault { None, DiskFillsPartWay, DiskFull };
    const QString diskFull = QStringLiteral("Stream write error\nFile: %1\nReason: disk full, no room is left on it for the file.");
    const struct {
        const char* what;
        bool log;  // "Save Log", else "Save List"
        QString name;
        Fault fault;
        QString message;  // %1: the file's full name
    } cases[] = {
        {"Save Log into a folder that is not there", true, "no such folder/log.csv", Fault::None,
         "Cannot create file \"%1\". No such file or directory"},
        {"Save List over a folder", false, "folder.txt", Fault::None, "Cannot create file \"%1\". Is a directory"},
        {"Save Log, the disk fills up part way", true, "log.csv", Fault::DiskFillsPartWay, diskFull},
        {"Save List, the disk fills up part way", false, "pour.txt", Fault::DiskFillsPartWay, diskFull},
        {"Save Log on a full disk", true, "disk/log.csv", Fault::DiskFull, diskFull},
        {"Save List on a full disk", false, "disk/pour.txt", Fault::DiskFull, diskFull},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.txt"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
    // Mounting may not be possible where the tests run. The rows that need it are then skipped and
    // listed at the end, while the other rows still count.
    SmallFileSystem disk(path("disk"));
    QStringList skipped;
    QStringList lines;
    // As a log these lines come to 468,890 bytes, far more than the 50,000 the fake disk takes or
    // the 4096 left free on the real one. The failure therefore comes after some data has been
    // written.
    for (int i = 0; i < 20000; ++i)
        lines << QStringLiteral("000:%1.0 , Event %2").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault == Fault::DiskFull && !disk.mounted()) {
            skipped << QStringLiteral("%1 (%2)").arg(c.what, disk.why());
            continue;
        }
        QAction* const command = c.log ? Form4->LogSave : Form4->EventSave;
        const QString name = path(c.name);
        // An earlier save of a short list, where the folder lets one be.
        Form4->ListBox1->lines()->setLines({"000:02.0 , earlier"});
        Form4->Memo1->setPlainText("Earlier");
        // In the folder rows this first save fails as well, so its message is cleared before the
        // save under test.
        run(command, name);
        errors.messages.clear();
        const QByteArray earlier = test_text::readOrMissing(name);
        if (c.fault == Fault::DiskFull) {
            // The space is used up after the earlier save, which still needed room, and before the
            // folder is listed, so that the filler file counts as already there.
            ASSERT_TRUE(disk.leaveFree(4096));
        }
        // Hidden files are listed too, so a leftover working file with a dot name would be
        // noticed.
        const QStringList entriesBefore = QDir(QFileInfo(name).path()).entryList(QDir::Files | QDir::Hidden);

        // Then a long one that fails.
        Form4->ListBox1->lines()->setLines(lines);
        Form4->Memo1->setPlainText(lines.join(QLatin1Char('\n')));
        if (c.fault == Fault::DiskFillsPartWay) {
            // Behaves like a disk with 50,000 bytes left: writes succeed, the last of them perhaps
            // short, until the room is used up, and then fail with ENOSPC. If 60,000 bytes are
            // asked for at first, 50,000 are written and the next call returns -1. `room` is the
            // lambda's own state, hence `mutable`.
            file_replace::setWriter([room = size_t(50000)](int fd, const char* data, size_t size) mutable -> ssize_t {
                if (room == 0) {
                    errno = ENOSPC;
                    return -1;
                }
                const size_t n = std::min(size, room);
                room -= n;
                return ::write(fd, data, n);
            });
        }
        run(command, name);
        // Removed straight away, since the next row starts with a save that has to succeed.
        file_replace::setWriter({});

        EXPECT_EQ(errors.messages, QStringList{c.message.arg(name)});
        EXPECT_EQ(test_text::readOrMissing(name), earlier);
        EXPECT_EQ(QDir(QFileInfo(name).path()).entryList(QDir::Files | QDir::Hidden), entriesBefore)
            << "nothing is left beside the file";
        EXPECT_EQ(c.log ? Form4->LogListName : Form4->EventListName, name);
        EXPECT_EQ(Form4->logLines().size(), lines.size()) << "the log is kept for another try";
        EXPECT_EQ(Form4->Memo1->blockCount(), lines.size()) << "the list is kept for another try";
        // The next row on this disk needs room again for its earlier save.
        if (c.fault == Fault::DiskFull)
            QFile::remove(path("disk/filler"));
    }
    if (!skipped.isEmpty())
        std::cout << "[  SKIPPED ] rows: " << skipped.join("; ").toStdString() << std::endl;
}

// Undoing a load gives the earlier lines back under the earlier name and encoding, and redoing
// it the loaded ones under the loaded file's: "Save Log", accepted as proposed, never writes one
// file's name over with another's lines.
TEST_F(FileCommandsTest, UndoingALoadGivesBackTheEarlierNameAndEncoding) {
    const QByteArray loadedBytes = "\xEF\xBB\xBF" "000:01.0 , Loaded\r\n000:02.0 , Loaded\r\n";
    // Plays a user who accepts the proposed name without reading it. It returns what the dialog
    // really proposed, so the caller can check that as well.
    auto saveLogAsProposed = [this] {
        dialogs.answers.push_back(Form4->LogListName);
        Form4->LogSave->trigger();
        return dialogs.requests.back().proposedName;
    };
    // The keys go to the log list and need the focus there. The undo and redo tested here are
    // those of that list.
    auto key = [](QKeyCombination keys) {
        Form4->ListBox1->setFocus();
        QTest::keyClick(Form4->ListBox1, keys.key(), keys.keyboardModifiers());
    };
    struct Case {
        const char* what;
        bool loadList;
    } cases[] = {{"Load Log", false}, {"Load List", true}};
    // Numbers the files, because both rounds share one window and one folder. The second round
    // starts from the list that the redo of the first one left.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++number;
        Form4->addLogLine(QStringLiteral("000:0%1.0 , earlier").arg(number));
        // Saved first, so that the earlier lines have a file and a name of their own to which undo
        // must return.
        run(Form4->LogSave, path(QStringLiteral("earlier%1.csv").arg(number)));
        const QStringList earlierLines = Form4->logLines();
        const QString earlierName = Form4->LogListName;
        const std::optional<text_codec::Encoding> earlierEncoding = Form4->logListEncoding();
        const QByteArray earlierBytes = read(QFileInfo(earlierName).fileName());

        QString loaded;
        if (c.loadList) {
            write(QStringLiteral("meeting%1.txt").arg(number), "Loaded");
            // Load List brings the log in by itself through the name with `.csv` added, so this
            // round changes the log without a Load Log.
            loaded = path(QStringLiteral("meeting%1.txt.csv").arg(number));
            write(QFileInfo(loaded).fileName(), loadedBytes);
            run(Form4->EventLoad, path(QStringLiteral("meeting%1.txt").arg(number)));
        } else {
            loaded = path(QStringLiteral("loaded%1.csv").arg(number));
            write(QFileInfo(loaded).fileName(), loadedBytes);
            run(Form4->LogLoad, loaded);
        }
        const QStringList loadedLines = Form4->logLines();
        ASSERT_EQ(loadedLines, (QStringList{"000:01.0 , Loaded", "000:02.0 , Loaded"}));
        ASSERT_EQ(Form4->LogListName, loaded);

        key(Qt::CTRL | Qt::Key_Z);
        EXPECT_EQ(Form4->logLines(), earlierLines);
        EXPECT_EQ(Form4->LogListName, earlierName);
        EXPECT_EQ(Form4->logListEncoding(), earlierEncoding);
        // If undo brought back the lines but not the name, this save would put the earlier lines
        // into the loaded file. The two byte checks below cover both files.
        EXPECT_EQ(saveLogAsProposed(), earlierName);
        EXPECT_EQ(read(QFileInfo(loaded).fileName()), loadedBytes) << "the loaded file keeps its own lines";
        EXPECT_EQ(read(QFileInfo(earlierName).fileName()), earlierBytes);

        // A save came between the undo and this redo, and it must not have dropped the redo step.
        key(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        EXPECT_EQ(Form4->logLines(), loadedLines);
        EXPECT_EQ(Form4->LogListName, loaded);
        EXPECT_EQ(Form4->logListEncoding(), text_codec::Encoding::Utf8);
        EXPECT_EQ(saveLogAsProposed(), loaded);
        EXPECT_EQ(read(QFileInfo(loaded).fileName()), loadedBytes);
        EXPECT_EQ(read(QFileInfo(earlierName).fileName()), earlierBytes);
        EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    }
}

// In a shared sticky folder (as /tmp) another user has planted links named as the user's files
// will be, pointing at the user's own files elsewhere. "Save List" and "Save Log" refuse to write
// through them, and say why; the user's own links keep working.
TEST_F(FileCommandsTest, SavesDoNotWriteThroughALinkAnotherUserPlantedInASharedFolder) {
    // Giving a link to another user with `lchown` takes root's rights.
    if (!as_nobody::runningAsRoot())
        GTEST_SKIP() << "links of another user need root";
    ASSERT_TRUE(QDir(dir.path()).mkdir("mine"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("shared"));
    write("mine/list.txt", "my list");
    write("mine/log.csv", "my log\r\n");
    // Writable by all, with the sticky bit: anyone may add files, but a user may not remove or
    // rename those of others.
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared")).constData(), 01777), 0);
    // Clears the name first, since `symlink` fails on one that exists. Removing a link leaves its
    // target alone, and `lchown` changes the owner of the link itself, not of the file it points
    // to.
    auto plant = [this](const char* target, const char* name, uid_t owner) {
        const QByteArray link = QFile::encodeName(path(name));
        QFile::remove(path(name));
        ASSERT_EQ(::symlink(QFile::encodeName(path(target)).constData(), link.constData()), 0);
        ASSERT_EQ(::lchown(link.constData(), owner, owner), 0);
    };
    Form4->Memo1->setPlainText("Pour");
    const uid_t stranger = 54321;
    plant("mine/list.txt", "shared/meeting.txt", stranger);
    plant("mine/log.csv", "shared/meeting.txt.csv", stranger);
    run(Form4->EventSave, path("shared/meeting.txt"));
    run(Form4->LogSave, path("shared/meeting.txt.csv"));
    const QString why = QStringLiteral("It is a symbolic link that another user placed in a shared folder; it is not followed");
    EXPECT_EQ(errors.messages, (QStringList{QStringLiteral("Cannot create file \"%1\". %2").arg(path("shared/meeting.txt"), why),
                                            QStringLiteral("Cannot create file \"%1\". %2").arg(path("shared/meeting.txt.csv"), why)}));
    // The targets are checked as well as the messages: a save that wrote first and complained
    // afterwards would have changed them.
    EXPECT_EQ(read("mine/list.txt"), "my list");
    EXPECT_EQ(read("mine/log.csv"), "my log\r\n");

    errors.messages.clear();
    // The same links with the user as owner. Only the owner differs from the first half, so it is
    // the owner that decides.
    plant("mine/list.txt", "shared/meeting.txt", ::geteuid());
    plant("mine/log.csv", "shared/meeting.txt.csv", ::geteuid());
    run(Form4->EventSave, path("shared/meeting.txt"));
    run(Form4->LogSave, path("shared/meeting.txt.csv"));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    EXPECT_EQ(read("mine/list.txt"), "Pour");
    // The log list still holds its first line, so the expected bytes are worked out from the list
    // with the codec.
    EXPECT_EQ(read("mine/log.csv"), text_codec::encode(text_codec::logFileText(Form4->logLines()), text_codec::Encoding::Ansi));
    // The link must remain a link. A save that replaced it with a plain file would leave the
    // target with its old content.
    EXPECT_TRUE(QFileInfo(path("shared/meeting.txt")).isSymLink());
}

// In the same shared sticky folder another user has planted files, writable by all, under the
// names the user's files will have. "Save List" and "Save Log" refuse to write into them (they
// would stay the stranger's, who would read what the user saved), and say why.
TEST_F(FileCommandsTest, SavesDoNotWriteAFileAnotherUserPlantedInASharedFolder) {
    if (!as_nobody::runningAsRoot())
        GTEST_SKIP() << "files of another user need root";
    ASSERT_TRUE(QDir(dir.path()).mkdir("shared"));
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared")).constData(), 01777), 0);
    const uid_t stranger = 54321;
    for (const char* name : {"shared/meeting.txt", "shared/meeting.txt.csv"}) {
        write(name, "bait\r\n");
        ASSERT_EQ(::chown(QFile::encodeName(path(name)).constData(), stranger, stranger), 0);
        // Open to all for writing, so file permissions would not stop the save. The refusal has to
        // come from looking at the owner.
        ASSERT_EQ(::chmod(QFile::encodeName(path(name)).constData(), 0666), 0);
    }
    Form4->Memo1->setPlainText("Pour");
    run(Form4->EventSave, path("shared/meeting.txt"));
    run(Form4->LogSave, path("shared/meeting.txt.csv"));
    const QString why = QStringLiteral("It is a file that another user placed in a shared folder; it is not written");
    EXPECT_EQ(errors.messages, (QStringList{QStringLiteral("Cannot create file \"%1\". %2").arg(path("shared/meeting.txt"), why),
                                            QStringLiteral("Cannot create file \"%1\". %2").arg(path("shared/meeting.txt.csv"), why)}));
    EXPECT_EQ(read("shared/meeting.txt"), "bait\r\n");
    EXPECT_EQ(read("shared/meeting.txt.csv"), "bait\r\n");
    // The folder holds just the two planted files: the refused saves left nothing of their own
    // beside them.
    EXPECT_EQ(QDir(path("shared")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"meeting.txt", "meeting.txt.csv"}));

    // Once the stranger's files are gone, the same names save.
    errors.messages.clear();
    // With the names free the folder is as shared as before, which shows that the refusal hung on
    // the files and not on the folder, and that an earlier refusal is not remembered.
    QFile::remove(path("shared/meeting.txt"));
    QFile::remove(path("shared/meeting.txt.csv"));
    run(Form4->EventSave, path("shared/meeting.txt"));
    run(Form4->LogSave, path("shared/meeting.txt.csv"));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    EXPECT_EQ(read("shared/meeting.txt"), "Pour");
}

}  // namespace
