// The editor workspace's commands: compile, the resting examiner with its
// traceback jumps, the tab commands and the dump capture.
#include "tarnwickmain.h"

void TfrmTarnwickMain::btnCompileClick(QObject*) {}
void TfrmTarnwickMain::DoCheckCompile(QObject*, const QString&) {}
void TfrmTarnwickMain::DoCheckTest(QObject*, const QString&) {}
void TfrmTarnwickMain::memoDebugDblClick(QObject*) {}
void TfrmTarnwickMain::btnDumpClick(QObject*) {}
void TfrmTarnwickMain::ProcessVerb(const QStringList&) {}
void TfrmTarnwickMain::actClearExecute(QObject*) {}
void TfrmTarnwickMain::FindTab1Click(QObject*) {}
void TfrmTarnwickMain::NewTab1Click(QObject*) {}
void TfrmTarnwickMain::Refresh1Click(QObject*) {}
void TfrmTarnwickMain::RemoveTab1Click(QObject*) {}

void TfrmTarnwickMain::ProcessDump()
{
    // The dump capture ends here; until the dump is split into tabs, stop capturing.
    decoder.capture = false;
}
