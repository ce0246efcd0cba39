#pragma once
// The help window: one text box with the help text, filling the window.
#include <QWidget>

class QPlainTextEdit;

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    QPlainTextEdit* Memo1;

protected:
    void closeEvent(QCloseEvent* event) override;
};
