/*
 * Builds and runs a modal dialog with the question text above two diffs, stacked in a vertical
 * splitter. It reports whether Merge, Overwrite or Cancel ended the dialog. The button handlers
 * fill in the reply while exec runs, and the reply carries no values.
 */
#include "ConflictDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "DiffView.h"

DialogReply RunConflictDialog(QWidget* parent, const DialogRequest& request)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("conflictDialog"));
    dialog.setWindowTitle(request.caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* question = new QLabel(request.text, &dialog);
    question->setWordWrap(true);
    layout->addWidget(question);

    auto* split = new QSplitter(Qt::Vertical, &dialog);
    const QStringList titles = {QStringLiteral("What the server's copy changed"), QStringLiteral("What this tab changed")};
    for (int i = 0; i < 2; ++i) {
        auto* box = new QGroupBox(titles.at(i), split);
        auto* boxLayout = new QVBoxLayout(box);
        auto* view = new TDiffView(box);
        // A missing entry gives an empty string, which SetDiff shows as its no-difference text.
        view->SetDiff(request.values.value(i));
        boxLayout->addWidget(view);
        split->addWidget(box);
    }
    layout->addWidget(split, 1);

    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* merge = buttons->addButton(QStringLiteral("&Merge"), QDialogButtonBox::AcceptRole);
    // The destructive role keeps Overwrite apart from the accepting Merge in the button box's
    // layout.
    QPushButton* overwrite = buttons->addButton(QStringLiteral("&Overwrite"), QDialogButtonBox::DestructiveRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // Nothing is lost by the default: a merge only changes the tab.
    merge->setDefault(true);
    layout->addWidget(buttons);

    DialogReply reply;
    // The reply stays Cancel unless a handler changes it, so closing the window or pressing Escape
    // also answers Cancel.
    reply.button = DialogReply::mrCancel;
    // The lambdas capture the local reply by reference. They only fire inside exec below, while
    // the reply is still alive.
    QObject::connect(merge, &QPushButton::clicked, &dialog, [&] {
        reply.button = DialogReply::mrMerge;
        dialog.accept();
    });
    QObject::connect(overwrite, &QPushButton::clicked, &dialog, [&] {
        reply.button = DialogReply::mrOverwrite;
        dialog.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.resize(760, 560);
    dialog.exec();
    return reply;
}
