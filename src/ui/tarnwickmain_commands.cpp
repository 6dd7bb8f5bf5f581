// Commands of the verb workflow, compile, dump, tab management and search.
// Wired to their menus, actions and controls; their conversations with the
// server come with the verb-workflow and editor work that follows.
#include "tarnwickmain.h"

#include <QTreeWidgetItem>

#include "ListView.h"

void TfrmTarnwickMain::btnCompileClick(QObject*) {}
void TfrmTarnwickMain::btnVerbsClick(QObject*) {}
void TfrmTarnwickMain::actNewVerbExecute(QObject*) {}
void TfrmTarnwickMain::btnDumpClick(QObject*) {}
void TfrmTarnwickMain::actClearExecute(QObject*) {}
void TfrmTarnwickMain::FindTab1Click(QObject*) {}
void TfrmTarnwickMain::NewTab1Click(QObject*) {}
void TfrmTarnwickMain::Refresh1Click(QObject*) {}
void TfrmTarnwickMain::RemoveTab1Click(QObject*) {}
void TfrmTarnwickMain::memoDebugDblClick(QObject*) {}
void TfrmTarnwickMain::lvVerbsColumnClick(QObject*, int column)
{
    // Always ascending, also for a second click on the same column.
    sortby = column;
    lvVerbs->sortItems(column, Qt::AscendingOrder);
}
int TfrmTarnwickMain::lvVerbsCompare(QTreeWidgetItem*, QTreeWidgetItem*, int) { return 0; }
void TfrmTarnwickMain::lvVerbsDblClick(QObject*) {}

void TfrmTarnwickMain::ProcessDump()
{
    // The dump capture ends here; until the dump is split into tabs, stop capturing.
    decoder.capture = false;
}
