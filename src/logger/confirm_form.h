#pragma once
// The confirmation dialog asked before every erase: OK gives 1, Cancel (or Esc) 2.
#include <QDialog>

class QLabel;
class QPushButton;

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;
};
