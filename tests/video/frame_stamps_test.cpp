// Every stamp keeps its frame, on the libmpv device and generated barcode videos at 23.976,
// 29.97 and 59.94 fps, where two to six frames share each tenth of a second: the device names
// the frame shown, a logged line keeps it, and Go to This Time brings back exactly that frame,
// after a save and a load, an undo and a recovery alike.
#include "app/forms.h"
#include "fixtures/dialog_scripts.h"
#include "fixtures/error_recorder.h"
#include "fixtures/log_line_printer.h"
#include "fixtures/temp_folder.h"
#include "fixtures/window_fixture.h"
#include "logger/event_form.h"
#include "logger/log_list_model.h"
#include "logger/recovery_journal.h"
#include "media_test_support.h"
#include "timing/main_form.h"
#include "timing/time_stamp.h"
#include "video/mpv_device.h"
#include "video/video_form.h"
#include "video/video_panel.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using video_fixtures::Kind;
using namespace media_test;

namespace {

// The time of each frame shown, in whole milliseconds from the first, as the counter reads it.
QList<qint32> frameMs(const QString& file) {
    const QList<double> times = video_fixtures::shownFrameTimes(file);
    QList<qint32> ms;
    for (double t : times)
        ms << qint32(std::llround((t - times.first()) * 1000.0));
    return ms;
}

// ---- The device names the frame shown ----

class ShownFrameOnTheDevice : public ::testing::TestWithParam<Kind> {};

TEST_P(ShownFrameOnTheDevice, IsTheFramesNumberFromTheFirstAndItsPosition) {
    const QString file = video_fixtures::shared(GetParam());
    ASSERT_FALSE(file.isEmpty());
    const QList<qint32> ms = frameMs(file);
    const int n = int(ms.size());
    ASSERT_GT(n, 100);
    Player p;
    p.open(file);
    const auto expectOn = [&](int k, const std::string& where) {
        SCOPED_TRACE(where);
        ASSERT_EQ(p.frame(), k);
        const std::optional<ShownFrame> shown = p.device.shownFrame();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->number, k);
        EXPECT_EQ(shown->ms, p.device.positionMs());
        EXPECT_NEAR(double(shown->ms), double(ms[k]), 1.0);
    };
    p.player.setPosition(0);
    expectOn(0, "at the start");
    p.player.Frames = 1;
    for (int k = 1; k <= 30; ++k) {
        p.player.Step();
        expectOn(k, "stepping forward");
    }
    p.player.Frames = -1;
    for (int k = 29; k >= 20; --k) {
        p.player.Step();
        expectOn(k, "stepping back");
    }
    for (int k : {n / 2, n - 2, n - 1}) {
        p.player.setPosition(ms[k]);
        expectOn(k, "after a seek to frame " + std::to_string(k));
    }
}

INSTANTIATE_TEST_SUITE_P(FrameStamps, ShownFrameOnTheDevice, ::testing::Values(Kind::Ntsc, Kind::Ntsc2997, Kind::Ntsc5994),
                         formatName);

TEST(ShownFrameOnTheDeviceWithoutAPicture, IsNothing) {
    Player p;
    EXPECT_FALSE(p.device.shownFrame()) << "nothing open";
    p.open(video_fixtures::shared(Kind::SoundOnly));
    EXPECT_FALSE(p.device.shownFrame()) << "a file of sound alone";
}

// ---- Stamps keep their frames through the windows ----

class FrameExactRoundTrip : public ::testing::TestWithParam<Kind>, protected TempFolder {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        device = std::make_unique<MpvDevice>();
        window_set::create({device.get(), nullptr});
        file = video_fixtures::shared(GetParam());
        ASSERT_FALSE(file.isEmpty());
        ms = frameMs(file);
        ASSERT_GT(ms.size(), 100);
        Form1->Edit1->setText(file);
        QTest::keyClick(Form1->Edit1, Qt::Key_Return);
        ASSERT_TRUE(Form1->Loaded);
        ASSERT_TRUE(Form1->TimeVideo);
        tick();  // the refresh of the load
        Form4->show();
        Form4->Memo1->setPlainText(QStringLiteral("Pour\nStir"));
        Form4->EventEnable->trigger();
        log()->resetLines({});
    }
    void TearDown() override {
        window_set::destroy();
        device.reset();
    }

    LogListModel* log() const { return Form4->ListBox1->lines(); }
    int frame() { return shownFrame(Form2->Panel1); }
    void videoKey(Qt::Key key) {
        Form2->show();
        Form2->Panel1->setFocus();
        QTest::keyClick(Form2->Panel1, key);
    }
    // Enter on each line of the log: the picture rests on the frame the line was logged on, the
    // counter on the line's stamp.
    void goToEachLine(const std::string& when) {
        SCOPED_TRACE(when);
        Form4->ListBox1->setFocus();
        for (int row = 0; row < log()->rowCount(); ++row) {
            const LogLine line = log()->at(row);
            ASSERT_TRUE(line.frame) << line.text.toStdString();
            Form4->ListBox1->setItemIndex(row);
            QTest::keyClick(Form4->ListBox1, Qt::Key_Return);
            EXPECT_EQ(frame(), line.frame->number) << line.text.toStdString();
            EXPECT_EQ(Form1->MediaPlayer1->Position(), line.frame->ms) << line.text.toStdString();
            EXPECT_EQ(Form1->Label1->text(), time_stamp::field(line.text, 1));
        }
    }

    std::unique_ptr<MpvDevice> device;
    ErrorRecorder errors;
    QString file;
    QList<qint32> ms;
};

TEST_P(FrameExactRoundTrip, EachLineGoesBackToItsOwnFrameAfterSaveLoadUndoAndRecovery) {
    // Every frame of the tenth from 2.0 s, the first frame and the one before the last, each
    // reached as a user does (Go to a time, then Right) and logged with a key.
    QList<int> frames{0};
    for (int k = 0; k < ms.size(); ++k)
        if (ms[k] / 100 == 20)
            frames << k;
    frames << int(ms.size()) - 2;
    ASSERT_GE(frames.size(), 2 + 2) << "at least two frames in the tenth";
    for (int i = 0; i < frames.size(); ++i) {
        const int k = frames[i];
        if (i > 0 && frames[i - 1] == k - 1) {
            videoKey(Qt::Key_Right);
        } else {
            Form1->GoToTime(ms[k]);
        }
        ASSERT_EQ(frame(), k);
        Form4->logEventLine(i % 2);
    }
    ASSERT_EQ(log()->rowCount(), frames.size());
    for (const LogLine& line : log()->entries()) {
        ASSERT_TRUE(line.frame) << line.text.toStdString();
        EXPECT_EQ(time_stamp::field(line.text, 1), time_stamp::format(ms[line.frame->number]));
        EXPECT_NEAR(double(line.frame->ms), double(ms[line.frame->number]), 1.0);
    }
    // The stamp alone cannot tell these frames apart: it goes to the first of them.
    const int lastOfTenth = frames[frames.size() - 2];
    Form1->GoToTime(*time_stamp::stampMs(time_stamp::format(ms[lastOfTenth])));
    EXPECT_EQ(frame(), frames[1]);
    ASSERT_NE(frames[1], lastOfTenth);
    goToEachLine("as logged");
    const LogLines logged = log()->entries();

    // Saved and loaded again.
    {
        FileDialogScript dialogs;
        dialogs.answers = {path("run.txt.csv"), path("run.txt.csv")};
        Form4->LogSave->trigger();
        log()->clear();
        Form4->LogLoad->trigger();
    }
    EXPECT_EQ(log()->entries(), logged);
    goToEachLine("after Save Log and Load Log");

    // Cleared and undone.
    log()->clear();
    ASSERT_TRUE(log()->undo());
    EXPECT_EQ(log()->entries(), logged);
    goToEachLine("after an undone clear");

    // Kept by the recovery journal and restored.
    recovery_journal::Contents kept = Form4->recoverySource()->snapshot(true);
    kept.changed = QDateTime::currentDateTimeUtc();
    const std::optional<recovery_journal::Contents> read = recovery_journal::parse(recovery_journal::serialize(kept));
    ASSERT_TRUE(read);
    log()->resetLines({});
    Form4->recoverySource()->restore(*read);
    EXPECT_EQ(log()->entries(), logged);
    goToEachLine("after a recovery");
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(FrameStamps, FrameExactRoundTrip, ::testing::Values(Kind::Ntsc, Kind::Ntsc2997, Kind::Ntsc5994),
                         formatName);

}  // namespace
