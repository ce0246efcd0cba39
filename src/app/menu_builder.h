#pragma once
// Menus of the windows: a named menu on a menu bar, and named items whose handlers run
// through the error box.
#include "app/error_box.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace menu_builder {

inline QMenu* addMenu(QMenuBar* bar, const char* name, const char* caption) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(caption));
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

template <typename Handler>
QAction* addItem(QMenu* menu, QObject* context, const char* name, const char* caption, Handler handler) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    error_box::connect(action, &QAction::triggered, context, handler);
    return action;
}

}  // namespace menu_builder
