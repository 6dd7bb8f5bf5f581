#include "tarnwickReplace.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmReplace* frmReplace = nullptr;

TfrmReplace::TfrmReplace(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmReplace"));
    setWindowTitle(QStringLiteral("Find and Replace"));
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(16);
    setFont(f);
    setFixedSize(434, 132);
    move(0, 0);

    // Absolute positions, in tab order.
    Label1 = new QLabel(QStringLiteral("Find"), this);
    Label1->move(8, 8);
    eFind = new QLineEdit(this);
    eFind->setGeometry(76, 5, 350, 27);
    Label1->setBuddy(eFind);
    Label2 = new QLabel(QStringLiteral("Replace"), this);
    Label2->move(8, 41);
    eReplace = new QLineEdit(this);
    eReplace->setGeometry(76, 38, 350, 27);
    Label2->setBuddy(eReplace);
    ckSelection = new QCheckBox(QStringLiteral("Selection"), this);
    ckSelection->setGeometry(8, 71, 97, 17);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(8, 99, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setGeometry(104, 99, 75, 25);
    ckAll = new QCheckBox(QStringLiteral("All"), this);
    ckAll->setGeometry(124, 71, 97, 17);
    ckCase = new QCheckBox(QStringLiteral("Case Sensitive"), this);
    ckCase->setGeometry(224, 71, 129, 17);

    // A substitute for Tahoma may be wider: a caption is never cut off.
    for (QCheckBox* ck : {ckSelection, ckAll, ckCase})
        ck->resize(qMax(ck->width(), ck->sizeHint().width()), ck->height());

    // Down the fields and the ticks, then the buttons.
    setTabOrder(eFind, eReplace);
    setTabOrder(eReplace, ckSelection);
    setTabOrder(ckSelection, ckAll);
    setTabOrder(ckAll, ckCase);
    setTabOrder(ckCase, Button1);
    setTabOrder(Button1, Button2);

    // Escape rejects a QDialog by itself; OK and Cancel close with their results.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}
