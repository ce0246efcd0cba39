#include "app/cuemark_application.h"

#include "app/app_error.h"
#include "app/error_box.h"

#include <QFontDatabase>
#include <clocale>

CuemarkApplication::CuemarkApplication(int& argc, char** argv) : QApplication(argc, argv) {
    prepare();
}

bool CuemarkApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const AppError& error) {
        error_box::report(error.message());
        return true;
    }
}

void CuemarkApplication::prepare() {
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    // Tahoma comes with Debian's fonts-wine, which fontconfig does not index.
    if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    }
}
