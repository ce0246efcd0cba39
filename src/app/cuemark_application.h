#pragma once
// The application object. Its notify() is the last stop of an AppError thrown by one of our own
// event handlers (mouse, key, paint, timer events): the error box shows it and the loop goes on.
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
