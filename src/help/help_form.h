#pragma once
// The help window: one text box with the help text, filling the window.
#include <QWidget>

#include "app/plain_text_editor.h"

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    PlainTextEditor* Memo1;
};
