// Files dropped on the windows: a video on the main or the video window loads as "Load Video"
// does, a text file on the event window as "Load List" does, and everything else is refused.
// The drag events go to the real windows' widgets the way the window system delivers them.
#include "app/forms.h"
#include "fixtures/error_recorder.h"
#include "fixtures/temp_folder.h"
#include "logger/event_form.h"
#include "logger/log_list_model.h"
#include "media_test_support.h"
#include "timing/main_form.h"
#include "video/mpv_device.h"
#include "video/video_form.h"
#include "video/video_panel.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using video_fixtures::Kind;
using namespace media_test;

namespace {

class FileDrops : public ::testing::Test, public TempFolder {
protected:
    void SetUp() override {
        device = std::make_unique<MpvDevice>();
        window_set::create({device.get(), nullptr});
        for (QWidget* w : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2), static_cast<QWidget*>(Form4)})
            w->show();
        write("Events.txt", "Pour\r\nStir\r\n");
        write("Events.txt.csv", "000:01.0 , Pour\r\n000:02.0 , Stir\r\n");
        write("notes", "plain text without a name's type\n");
        write("picture.png", QByteArray::fromHex("89504e470d0a1a0a"));
    }
    void TearDown() override {
        window_set::destroy();
        device.reset();
    }

    static std::unique_ptr<QMimeData> files(const QStringList& names) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << (name.contains("://") ? QUrl(name) : QUrl::fromLocalFile(name));
        data->setUrls(urls);
        return data;
    }
    // Drags the data over the widget; true when the widget under the pointer (or a window
    // above it) takes it. Drops it there when taken and `drop` is set, and lets the load run.
    static bool dragOnto(QWidget* under, const QMimeData* data, bool drop = true) {
        // As the window system's drag goes: to the widget under the pointer, or the nearest
        // one above it in its window, that takes drops at all.
        QWidget* widget = under;
        while (!(widget->acceptDrops() && widget->isEnabled())) {
            if (widget->isWindow())
                return false;
            widget = widget->parentWidget();
        }
        const QPointF at(widget->width() / 2, widget->height() / 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        EXPECT_TRUE(move.isAccepted());
        if (!drop)
            return true;
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        EXPECT_EQ(dropped.dropAction(), Qt::CopyAction) << "the dropped file is only read";
        QCoreApplication::processEvents();
        return true;
    }

    std::unique_ptr<MpvDevice> device;
    ErrorRecorder errors;
};

TEST_F(FileDrops, AVideoDroppedOnTheVideoWindowLoadsAsLoadVideo) {
    const QString file = video_fixtures::shared(Kind::Avi);
    ASSERT_TRUE(dragOnto(Form2->Panel1, files({file}).get()));
    EXPECT_TRUE(Form1->Loaded);
    EXPECT_EQ(Form1->Edit1->text(), file);
    EXPECT_EQ(Form1->MediaPlayer1->FileName, file);
    EXPECT_EQ(Form1->Label7->text(), "321 X 241");
    EXPECT_EQ(Form2->Panel1->geometry(), QRect(0, 0, 321, 241));
    ASSERT_TRUE(Form1->OneTime) << "the refresh of a load is armed";
    emit Form1->Timer1->tick();
    EXPECT_EQ(shownFrame(Form2->Panel1), 0);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(FileDrops, AVideoDroppedOnTheMainWindowLoadsWhereverItLands) {
    // On the file-name line (which takes dropped text of its own) and on a label of the window.
    const QString wmv = video_fixtures::shared(Kind::Wmv);
    ASSERT_TRUE(dragOnto(Form1->Edit1, files({wmv}).get()));
    EXPECT_EQ(Form1->Edit1->text(), wmv) << "the name, not the file's address";
    EXPECT_EQ(Form1->Label7->text(), "320 X 240");
    const QString mpg = video_fixtures::shared(Kind::Mpg);
    ASSERT_TRUE(dragOnto(Form1->Label4, files({mpg}).get()));
    EXPECT_EQ(Form1->MediaPlayer1->FileName, mpg);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(FileDrops, AVideoThatCannotBeOpenedFailsAsLoadVideoDoes) {
    // A text file named .avi is taken for a video by its name; opening it fails in the error box.
    const QString file = video_fixtures::shared(Kind::TextAvi);
    ASSERT_TRUE(dragOnto(Form2, files({file}).get()));
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_FALSE(Form1->Loaded);
    EXPECT_EQ(Form1->Edit1->text(), file);
}

TEST_F(FileDrops, ATextFileDroppedOnTheEventWindowLoadsAsLoadList) {
    const QString list = path("Events.txt");
    for (QWidget* target : {Form4->Memo1->viewport(), static_cast<QWidget*>(Form4->ListBox1->viewport())}) {
        Form4->Memo1->setPlainText("something else");
        Form4->ListBox1->lines()->clear();
        ASSERT_TRUE(dragOnto(target, files({list}).get())) << target->parent()->objectName().toStdString();
        EXPECT_EQ(Form4->eventLines(), (QStringList{"Pour", "Stir"}));
        EXPECT_EQ(Form4->EventListName, list);
        EXPECT_EQ(Form4->windowTitle(), list);
        EXPECT_EQ(Form4->LogListName, list + ".csv");
        EXPECT_EQ(Form4->TableListName, list + ".tab");
        EXPECT_EQ(Form4->logLines(), (QStringList{"000:01.0 , Pour", "000:02.0 , Stir"})) << "with its log";
        EXPECT_EQ(Form4->OpenDialog1.FileName, list) << "Load List offers it next";
    }
    // A text file known by its content rather than its name is a list as well.
    ASSERT_TRUE(dragOnto(Form4, files({path("notes")}).get()));
    EXPECT_EQ(Form4->eventLines(), QStringList{"plain text without a name's type"});
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(FileDrops, EverythingElseIsRefused) {
    const QString video = video_fixtures::shared(Kind::Avi);
    const QString list = path("Events.txt");
    const struct {
        const char* what;
        QWidget* target;
        QStringList names;
    } cases[] = {
        {"a text file on the main window", Form1, {list}},
        {"a text file on the video window", Form2->Panel1, {list}},
        {"a video on the event window", Form4->Memo1->viewport(), {video}},
        {"a picture on the video window", Form2, {path("picture.png")}},
        {"two videos", Form2, {video, video_fixtures::shared(Kind::Wmv)}},
        {"a folder", Form2, {dir.path()}},
        {"a file that is not there", Form4, {path("gone.txt")}},
        {"a file on the web", Form2, {"https://example.org/video.avi"}},
        {"a file on the web, on the file-name line", Form1->Edit1, {"https://example.org/video.avi"}},
    };
    const QString memo = Form4->Memo1->text();
    for (const auto& c : cases) {
        EXPECT_FALSE(dragOnto(c.target, files(c.names).get())) << c.what;
    }
    EXPECT_FALSE(Form1->Loaded);
    EXPECT_TRUE(Form1->Edit1->text().isEmpty());
    EXPECT_EQ(Form4->Memo1->text(), memo);
    EXPECT_EQ(Form4->EventListName, "Events.txt");
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(FileDrops, DraggedTextStaysTheEditorsOwn) {
    // Text that names no file is dropped into the event list as the editor always did.
    QMimeData text;
    text.setText("Shake");
    EXPECT_TRUE(dragOnto(Form4->Memo1->viewport(), &text, /*drop=*/false));
}

}  // namespace
