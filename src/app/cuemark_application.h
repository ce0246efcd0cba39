#pragma once
// The application object. Its notify() is the last stop of an AppError that one of our own
// event handlers let out: the error box shows it and the loop goes on. It is only a last stop:
// by then the error has unwound through Qt's own frames, which do not clean up on the way (see
// error_box::guard), so handlers catch their errors themselves.
#include <QApplication>

class CuemarkApplication : public QApplication {
    Q_OBJECT
public:
    CuemarkApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Process-wide settings every run needs: the C numeric locale libmpv requires and the
    // program's fonts. Tests call it too.
    static void prepare();
};
