// The verb workflow: verb references, the verb list, object names, verb fetch, new verb.
#include "tarnwickmain.h"

#include <QTreeWidgetItem>

#include "ListView.h"
#include "VerbReference.h"

bool TfrmTarnwickMain::parseVerb(const QString& value, QString& obj, QString& verb) const
{
    return ::parseVerb(value, obj, verb);
}

void TfrmTarnwickMain::btnVerbsClick(QObject*) {}
void TfrmTarnwickMain::DoCheckVerbs(QObject*, const QString&) {}
void TfrmTarnwickMain::UpdateVerbs() {}
void TfrmTarnwickMain::FitListContents(QTreeWidget*) {}
QString TfrmTarnwickMain::FindVerbHelp(const QString&, const QString&) const { return QStringLiteral("No Help"); }
TSynEdit* TfrmTarnwickMain::FindVerbEditor(const QString&, const QString&) const { return nullptr; }
void TfrmTarnwickMain::CheckName(const QString&) {}
void TfrmTarnwickMain::DoCheckName(QObject*, const QString&) {}
void TfrmTarnwickMain::FetchVerb(const QString&, const QString&) {}
void TfrmTarnwickMain::FindVerb(const QString&, const QString&, int) {}
void TfrmTarnwickMain::DoCheckVerb(QObject*, const QString&) {}
void TfrmTarnwickMain::actNewVerbExecute(QObject*) {}

void TfrmTarnwickMain::lvVerbsColumnClick(QObject*, int column)
{
    // Always ascending, also for a second click on the same column.
    sortby = column;
    lvVerbs->sortItems(column, Qt::AscendingOrder);
}
int TfrmTarnwickMain::lvVerbsCompare(QTreeWidgetItem*, QTreeWidgetItem*, int) { return 0; }
void TfrmTarnwickMain::lvVerbsDblClick(QObject*) {}
