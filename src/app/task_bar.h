#pragma once
// The application has one task-bar button: the main window's. Every other window of the program
// (the video, help, event and analysis windows, the dialogs) asks the desktop to leave it out of
// the task bar, each time it is shown.
class QWidget;

namespace task_bar {

// From now on, every top-level window but main is kept out of the task bar when it is shown.
// The watcher lives as long as main. Does nothing unless the program runs under X11.
void keepOnly(QWidget* main);

}  // namespace task_bar
