// Cuemark: timing events in a video. Creates the six windows, shows the main window and runs
// until the main window is closed.
#include "app/cuemark_application.h"
#include "app/display_platform.h"
#include "app/forms.h"
#include "logger/event_form.h"
#include "logger/recovery_keeper.h"
#include "logger/recovery_prompts.h"
#include "timing/main_form.h"

#include <QTimer>
#include <memory>

int main(int argc, char** argv) {
    display_platform::choose();
    CuemarkApplication app(argc, argv);
    window_set::create();
    recovery_prompts::useMessageBoxes();
    auto recovery = std::make_unique<RecoveryKeeper>(Form4->recoverySource(), recovery_journal::stateFolder());
    Form1->show();
    // Once the windows stand where they belong: the question about unfinished work, if any.
    QTimer::singleShot(0, recovery.get(), [&recovery] { recovery->start(); });
    const int status = app.exec();
    // Only an orderly end gets here (the main window closed): the journal goes, unless the lists
    // hold unsaved work, which the next start offers back. A crash or a signal ends the program
    // before, and leaves the journal for the next start.
    recovery->finish();
    recovery.reset();
    window_set::destroy();
    return status;
}
