#include "app/forms.h"

#include "analysis/analysis_form.h"
#include "app/error_box.h"
#include "app/file_drop.h"
#include "app/task_bar.h"
#include "help/help_form.h"
#include "logger/confirm_form.h"
#include "logger/event_form.h"
#include "timing/clock.h"
#include "timing/main_form.h"
#include "timing/play_speed.h"
#include "video/mpv_device.h"
#include "video/video_form.h"
#include "video/video_panel.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <memory>

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;
TForm3* Form3 = nullptr;
TForm4* Form4 = nullptr;
TForm5* Form5 = nullptr;
TForm6* Form6 = nullptr;

namespace window_set {
namespace {
// What the window set made for itself, when the caller passed nothing.
std::unique_ptr<MediaDevice> ownDevice;
std::unique_ptr<Clock> ownClock;

// Runs the handler, guarded and with the signal's arguments, each time the video window sends it.
template <typename Signal, typename Handler>
void onVideoSignal(Signal signal, QObject* context, Handler handler) {
    QObject::connect(Form2, signal, context,
                     [handler](auto... arguments) { error_box::guard([&] { handler(arguments...); }); });
}

// The video window's keys and speed menu run the main window's transport, zoom and play speed,
// and log lines of the event window, as the buttons, menus and clicks there do.
void wireVideoKeys() {
    onVideoSignal(&TForm2::playKeyPressed, Form1, [] { Form1->ButtonPLAY->click(); });
    onVideoSignal(&TForm2::zeroKeyPressed, Form1, [] { Form1->ButtonZERO->click(); });
    onVideoSignal(&TForm2::runKeyPressed, Form1, [](qint32 direction) {
        (direction > 0 ? Form1->ButtonForward : Form1->ButtonBackward)->click();
    });
    onVideoSignal(&TForm2::stepKeyPressed, Form1, [](qint32 frames) { Form1->StepOneFrame(frames); });
    onVideoSignal(&TForm2::jumpKeyPressed, Form1, [](qint32 ms) { Form1->JumpBy(ms); });
    onVideoSignal(&TForm2::zoomKeyPressed, Form1, [](int direction) { Form1->ZoomStep(direction); });
    onVideoSignal(&TForm2::playSpeedChosen, Form1, [](int index) { Form1->setPlaySpeed(index); });
    onVideoSignal(&TForm2::speedStepKeyPressed, Form1,
                  [](int steps) { Form1->setPlaySpeed(play_speed::stepped(Form1->playSpeed(), steps)); });
    onVideoSignal(&TForm2::speedMenuOpening, Form1, [] { Form2->showPlaySpeed(Form1->playSpeed()); });
    onVideoSignal(&TForm2::logKeyPressed, Form4, [](int line) { Form4->logEventLine(line); });
}
}  // namespace

void create(const Services& services) {
    MediaDevice* device = services.device;
    if (!device) {
        ownDevice = createMpvDevice();
        device = ownDevice.get();
    }
    Clock* clock = services.clock;
    if (!clock) {
        ownClock = std::make_unique<SteadyClock>();
        clock = ownClock.get();
    }
    Form1 = new TForm1(device, clock);
    Form2 = new TForm2();
    Form3 = new TForm3();
    Form4 = new TForm4();
    Form5 = new TForm5();
    Form6 = new TForm6();
    Form1->MediaPlayer1->setDisplay(Form2->Panel1);
    wireVideoKeys();

    // A video dropped on the main or the video window loads as "Load Video" does with its name
    // in the file-name line; a text file dropped on the event window loads as "Load List" does.
    const auto loadVideo = [](const QString& fileName) {
        Form1->Edit1->setText(fileName);
        Form1->MFLoadFileClick();
    };
    file_drop::accept(Form1, file_drop::Kind::Media, loadVideo);
    file_drop::accept(Form2, file_drop::Kind::Media, loadVideo);
    file_drop::accept(Form4, file_drop::Kind::Text, [](const QString& fileName) { Form4->loadEventList(fileName); });

    task_bar::keepOnly(Form1);
}

void destroy() {
    delete Form6;
    delete Form5;
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;  // closes the media player's device user before the device goes
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    Form5 = nullptr;
    Form6 = nullptr;
    ownDevice.reset();
    ownClock.reset();
}

}  // namespace window_set
