// The window set and the main window as the user first sees them: controls, menus, placement.
#include "fixtures/window_fixture.h"

#include "analysis/analysis_form.h"
#include "help/help_form.h"
#include "logger/confirm_form.h"
#include "logger/event_form.h"
#include "timing/main_form.h"
#include "video/video_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Adds nothing to the fixture. Deriving from it gives these tests a suite name of their own, and
// GoogleTest builds a new fixture object for each test.
class MainWindowTest : public WindowFixture {};

TEST_F(MainWindowTest, SixWindowsExistHiddenWithTheirCaptions) {
    const std::pair<QWidget*, const char*> windows[] = {
        {Form1, "Cuemark"},    {Form2, "Video Window"}, {Form3, "Cuemark Help"},
        {Form4, "Event List"}, {Form5, "Charts"},       {Form6, "Ok to Erase List?"},
    };
    for (const auto& [window, caption] : windows) {
        // A null pointer ends the test here, because the checks below call through it.
        ASSERT_NE(window, nullptr) << caption;
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(caption));
        EXPECT_FALSE(window->isVisible()) << caption;
        // In Qt isWindow() is about being a top-level window, not about having no parent, so a
        // form that is owned by another form can still pass.
        EXPECT_TRUE(window->isWindow()) << caption;
    }
}

TEST_F(MainWindowTest, ControlsStandWhereTheLayoutPutsThem) {
    struct Control {
        const char* name;
        QRect place;
        const char* caption;  // nullptr: no caption to check
        int fontPixels;       // 0: not checked
        bool bold;
        bool enabled;
    };
    // Places are x, y, width and height in the parent's coordinates, so the bar's -1 puts its
    // first pixel column just outside the parent's left edge.
    const Control controls[] = {
        {"Edit1", {8, 8, 277, 24}, "", 13, false, true},
        {"Label2", {291, 24, 70, 16}, "10 FPS", 13, false, true},
        {"Label4", {79, 45, 90, 16}, "Frames", 13, false, true},
        {"Label7", {8, 47, 65, 16}, "Size", 11, false, true},
        {"ButtonZERO", {191, 47, 70, 20}, "Zero", 13, false, true},
        {"ButtonForward", {291, 46, 70, 25}, "Forward", 13, false, false},
        {"Label5", {79, 67, 90, 16}, "Seconds", 13, true, true},
        {"Label3", {8, 69, 65, 16}, "100%", 13, false, true},
        {"ButtonPLAY", {191, 73, 70, 30}, "Play", 15, true, true},
        {"ButtonBackward", {291, 77, 70, 25}, "Backward", 13, false, false},
        {"Label1", {79, 89, 90, 18}, "Counter", 15, true, true},
        {"TrackBar1", {-1, 123, 370, 28}, nullptr, 0, false, true},
        {"MediaPlayer1", {8, 168, 253, 20}, nullptr, 0, false, true},
    };
    for (const auto& c : controls) {
        // The lookup goes by objectName through the children at all depths. Renaming a control's
        // object breaks this test even if the member pointer in the form stays the same.
        auto* widget = Form1->centralWidget()->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.place) << c.name;
        EXPECT_EQ(widget->isEnabled(), c.enabled) << c.name;
        // A size of 0 skips the whole font block, so the bold value in the rows for TrackBar1 and
        // MediaPlayer1 is not compared with anything.
        if (c.fontPixels) {
            EXPECT_EQ(widget->font().family(), QStringLiteral("Tahoma")) << c.name;
            // Qt reports -1 here for a font whose size was set in points, so this also demands
            // that the form sets its fonts in pixels.
            EXPECT_EQ(widget->font().pixelSize(), c.fontPixels) << c.name;
            EXPECT_EQ(widget->font().bold(), c.bold) << c.name;
        }
        // An empty caption is not a null one: Edit1 is really checked for holding no text. A
        // control of none of the three kinds below would leave the text null, which Qt treats as
        // equal to an empty caption but not to a filled one.
        if (c.caption) {
            QString text;
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                text = label->text();
                // The alignment also carries vertical flags, so the horizontal bit is masked out
                // instead of comparing the whole value.
                EXPECT_TRUE(label->alignment() & Qt::AlignHCenter) << c.name;
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                text = button->text();
            } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                text = edit->text();
            }
            EXPECT_EQ(text, QString::fromLatin1(c.caption)) << c.name;
        }
    }
    EXPECT_EQ(Form1->TrackBar1->minimum(), 0);
    EXPECT_EQ(Form1->TrackBar1->maximum(), 70000);
    EXPECT_EQ(Form1->TrackBar1->value(), 0);
    EXPECT_TRUE(Form1->Label2->wordWrap());
    EXPECT_TRUE(Form1->Label3->wordWrap());
    EXPECT_FALSE(Form1->MediaPlayer1->AutoRewind);
}

TEST_F(MainWindowTest, FieldsAndFontStartAsCreated) {
    EXPECT_EQ(Form1->Rate, 100);
    EXPECT_FALSE(Form1->Playing);
    EXPECT_FALSE(Form1->Step);
    EXPECT_FALSE(Form1->TimeVideo);
    EXPECT_FALSE(Form1->Loaded);
    EXPECT_FALSE(Form1->OneTime);
    EXPECT_EQ(Form1->VidDisp, TRect{});
    EXPECT_EQ(Form1->LenFr, 0);
    EXPECT_EQ(Form1->LenMS, 0);
    EXPECT_EQ(Form1->LenSe, 0);
    // Nothing has advanced the test clock before this line, so the start time taken at creation
    // must match its reading to the nanosecond.
    EXPECT_EQ(Form1->StartTime, clock.nowNs());
    EXPECT_FALSE(Form1->Timer1->enabled());
    EXPECT_EQ(Form1->font().pixelSize(), 11);
    // The font is really there, not a substitute.
    EXPECT_EQ(QFontInfo(Form1->Label1->font()).family(), QStringLiteral("Tahoma"));
}

TEST_F(MainWindowTest, ClientAreaIsFixedAtTheDesignedSize) {
    EXPECT_EQ(Form1->centralWidget()->size(), QSize(380, 252));
    // Equal minimum and maximum sizes keep the user from resizing the window. They apply to the
    // whole main window, of which the central widget is only a part, so they are not compared with
    // 380 by 252.
    EXPECT_EQ(Form1->minimumSize(), Form1->maximumSize());
}

TEST_F(MainWindowTest, MenusHoldTheirItemsInOrder) {
    struct Menu {
        const char* name;
        const char* caption;
        std::vector<std::pair<const char*, const char*>> items;
    };
    const Menu menus[] = {
        {"Files1", " Files ", {{"MFBrowseFiles", "Browse Files"}, {"MFLoadFile", "Load Video"},
                               {"TimeWithVideo", "Time With Video"}}},
        {"Video1", " Zoom ", {{"MZReset", "Reset"}, {"MZoom300", "300%"}, {"MZoom200", "200%"},
                              {"MZoom150", "150%"}, {"MZoom100", "100%"}, {"MZoom75", "75%"},
                              {"MZoom50", "50%"}, {"MZoom25", "25%"}}},
        {"Speed1", " Speed ", {{"M30FPS", "30 FPS"}, {"M15FPS", "15 FPS"}, {"M10FPS", "10 FPS"},
                               {"M8FPS", "8 FPS"}, {"M6FPS", "6 FPS"}, {"M4FPS", "4 FPS"},
                               {"M2FPS", "2 FPS"}}},
        {"Logs1", " Windows ", {{"MLVideo", "Video"}, {"MLEventList", "Event List"},
                                {"MLTables", "Tables"}, {"MLCharts", "Charts"},
                                {"MFShowHelp", "Show Help"}}},
    };
    const QList<QAction*> bar = Form1->menuBar()->actions();
    // The loop below indexes both the bar and the table up to 3, so a wrong count has to end the
    // test before it starts.
    ASSERT_EQ(bar.size(), 4);
    for (int m = 0; m < 4; ++m) {
        QMenu* menu = bar[m]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QString::fromLatin1(menus[m].name));
        EXPECT_EQ(menu->title(), QString::fromLatin1(menus[m].caption));
        const QList<QAction*> items = menu->actions();
        // Guards the indexing of the expected items in the same way. The cast keeps the comparison
        // between two signed sizes.
        ASSERT_EQ(items.size(), qsizetype(menus[m].items.size())) << menus[m].name;
        for (qsizetype i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->objectName(), QString::fromLatin1(menus[m].items[i].first));
            EXPECT_EQ(items[i]->text(), QString::fromLatin1(menus[m].items[i].second));
            // The expected value is itself a comparison: true for TimeWithVideo alone, so a second
            // checkable item fails here as well.
            EXPECT_EQ(items[i]->isCheckable(), items[i] == Form1->TimeWithVideo) << menus[m].items[i].first;
            EXPECT_FALSE(items[i]->isChecked());
        }
    }
}

TEST_F(MainWindowTest, FirstShowArrangesMainVideoAndEventWindows) {
    Form1->show();
    // The frame belongs to the window system and is dependable only once the window is on screen,
    // so the geometry is read after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    const QRect main = Form1->frameGeometry();
    EXPECT_EQ(main.topLeft(), QPoint(0, 0));
    EXPECT_EQ(main.height(), 200);
    EXPECT_TRUE(Form2->isVisible());
    // Adding the width to the left edge gives the first column past the frame. QRect::right()
    // would be one less and make the windows overlap by a pixel.
    EXPECT_EQ(Form2->frameGeometry().topLeft(), QPoint(main.width(), 0));
    EXPECT_TRUE(Form4->isVisible());
    EXPECT_EQ(Form4->frameGeometry().topLeft(), QPoint(0, 200));
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_FALSE(Form5->isVisible());
    EXPECT_FALSE(Form6->isVisible());
}

TEST_F(MainWindowTest, WindowsMenuPlacesEachWindowAnewAndShowsIt) {
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    const QRect main = Form1->frameGeometry();

    // Moved out of place first, so the check below can pass only if the command places the window
    // again.
    Form2->move(500, 400);
    Form1->MLVideo->trigger();
    EXPECT_EQ(Form2->frameGeometry().topLeft(), QPoint(main.x() + main.width(), main.y()));

    // Showing the main window has already opened the event window, so it must be hidden for the
    // visibility check to prove something.
    Form4->hide();
    Form4->move(300, 300);
    Form1->MLEventList->trigger();
    EXPECT_TRUE(Form4->isVisible());
    EXPECT_EQ(Form4->frameGeometry().topLeft(), QPoint(main.x(), main.y() + main.height()));

    Form1->MFShowHelp->trigger();
    EXPECT_TRUE(Form3->isVisible());
    // Help has no place of its own: it opens over the corner where the event window was just put.
    EXPECT_EQ(Form3->frameGeometry().topLeft(), Form4->frameGeometry().topLeft());

    // Tables and Charts go beside the event window, wherever it stands, hidden or not.
    Form4->move(40, 260);
    Form4->hide();
    for (QAction* command : {Form1->MLTables, Form1->MLCharts}) {
        // Tables and Charts both open Form5. Hiding it on each pass keeps the first command's
        // result from passing for the second's.
        Form5->hide();
        command->trigger();
        const QRect events = Form4->frameGeometry();
        EXPECT_TRUE(Form5->isVisible()) << command->objectName().toStdString();
        // With the event frame at (40, 260) and, say, 300 wide, the form must open at (340, 260).
        EXPECT_EQ(Form5->frameGeometry().topLeft(), QPoint(events.x() + events.width(), events.y()));
    }
}

TEST_F(MainWindowTest, ClosingAnotherWindowOnlyHidesIt) {
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    // The list type is spelled out because the forms are of different classes, from which no
    // common element type could be deduced.
    for (QWidget* window : std::initializer_list<QWidget*>{Form2, Form3, Form4, Form5}) {
        window->show();
        // close() returns false when the close event is refused. The window being hidden
        // afterwards must therefore come from the form's own handling, as Qt leaves a window that
        // refuses to close on the screen.
        EXPECT_FALSE(window->close()) << window->objectName().toStdString();
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(Form1->isVisible());
    }
}

TEST_F(MainWindowTest, KeyReleasesInTheMainWindowChangeNothing) {
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    for (int key : {int(Qt::Key_Space), int(Qt::Key_Delete), int(Qt::Key_Return), int(Qt::Key_Z)})
        QTest::keyRelease(Form1, Qt::Key(key));
    // The caption from creation is still there, so no key has reached the counter: a tick or a
    // zeroing would have replaced it with a time such as 000:00.0.
    EXPECT_EQ(Form1->Label1->text(), QStringLiteral("Counter"));
    EXPECT_FALSE(Form1->Playing);
    EXPECT_FALSE(Form1->Timer1->enabled());
}

// The expected labels follow from whole seconds and whole-number division. 100500 ms counts as 100
// s: 5100 / 100 is 51 and gives 100 * 30 = 3000, while 5099 / 100 is 50 and stands. 20003 ms
// counts as 20 s: 1199 / 20 is 59 and gives 20 * 30 = 600.
TEST_F(MainWindowTest, FrameLabelCorrectsAStatedCountAbove50ASecondButKeepsACountedOne) {
    // A figure the container states (or an estimate) of more than 50 frames a second is taken
    // for a wrong one; frames that were counted one by one are what the user steps through.
    const struct {
        qint64 frames;
        qint64 ms;
        bool counted;
        const char* label;
    } cases[] = {
        {5100, 100500, false, "3000 frames"},  // 51 a second: replaced by 30 a whole second
        {5099, 100500, false, "5099 frames"},  // 50 a second stands
        {5100, 100500, true, "5100 frames"},
        {1199, 20003, true, "1199 frames"},    // 59.94 fps, counted
        {1199, 20003, false, "600 frames"},
    };
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("clip.avi"));
    QFile touch(file);
    // The file only has to exist under this path and stays empty, because the length and frame
    // count come from the scripted device.
    ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
    touch.close();
    for (const auto& c : cases) {
        FakeMediaDevice::Media media;
        media.lengthFrames = c.frames;
        media.lengthMs = c.ms;
        media.framesCounted = c.counted;
        // The script has to be in place before Return is pressed, since that key press is what
        // opens the video.
        device.willOpen(media);
        Form1->Edit1->setText(file);
        QTest::keyClick(Form1->Edit1, Qt::Key_Return);
        EXPECT_EQ(Form1->Label4->text(), QString::fromLatin1(c.label)) << c.frames << " counted " << c.counted;
    }
    // Messages are not cleared between the cases, so this one check covers all five loads.
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

}  // namespace
