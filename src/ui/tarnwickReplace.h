#pragma once
// The find-and-replace dialog: created once at start, hidden, and kept for the
// whole run so its fields keep their state between uses.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmReplace : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReplace(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* eFind;
    QLabel* Label2;
    QLineEdit* eReplace;
    QCheckBox* ckSelection;
    QPushButton* Button1;
    QPushButton* Button2;
    QCheckBox* ckAll;
    QCheckBox* ckCase;
};

extern TfrmReplace* frmReplace;
