#include "app/cuemark_application.h"

#include "app/error_box.h"
#include "base/app_error.h"

#include <QFontDatabase>
#include <QSettings>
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
    // The program keeps no settings, but Qt's file dialog reads and writes its folder history
    // and view in the user's QtProject.conf. Every settings file of this process lies in a
    // folder that cannot exist, so nothing is read from or written to one.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    }
    // Tahoma comes with Debian's fonts-wine, which fontconfig does not index.
    if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    }
}
