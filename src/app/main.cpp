// Cuemark: timing events in a video. Creates the six windows, shows the main window and runs
// until the main window is closed.
#include "app/cuemark_application.h"
#include "app/forms.h"
#include "timing/main_form.h"

int main(int argc, char** argv) {
    CuemarkApplication app(argc, argv);
    window_set::create();
    Form1->show();
    const int status = app.exec();
    window_set::destroy();
    return status;
}
