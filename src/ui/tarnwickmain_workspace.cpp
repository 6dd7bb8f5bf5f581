// The window's side of the editor tabs: the names users' actions reach, kept
// here and answered by the workspace; the status bar and the Compile action.
#include "tarnwickmain.h"

#include <QAction>
#include <QLabel>

#include "PageControl.h"
#include "ProgrammingFlow.h"
#include "SynEdit.h"
#include "Workspace.h"

TTabSheet* TfrmTarnwickMain::AddTab(const QString& caption, const QString& txt, int iscode)
{
    TTabSheet* page = workspace->AddTab(caption, txt, iscode);
    // The server the tab belongs to: F5 sends it there or nowhere.
    page->setProperty(ProgrammingFlow::kTabServer, ServerSessionKey());
    connect(page, &QObject::destroyed, this, [this] { SessionChanged(); });
    SessionChanged();
    return page;
}

QString TfrmTarnwickMain::TestName(TTabSheet* page) const
{
    return workspace->TestName(page);
}

TSynEdit* TfrmTarnwickMain::CurrentEditor() const
{
    return workspace->CurrentEditor();
}

QLineEdit* TfrmTarnwickMain::CurrentTest() const
{
    return workspace->CurrentTest();
}

void TfrmTarnwickMain::SetChanged(QObject* sender, bool flag)
{
    workspace->SetChanged(qobject_cast<TSynEdit*>(sender), flag);
}

bool TfrmTarnwickMain::IsAnyModified() const
{
    return workspace->IsAnyModified();
}

bool TfrmTarnwickMain::SelectError(const QString& obj, const QString& verb, int lno)
{
    return workspace->ShowVerbLine(obj, verb, lno, ShowHow::Open);
}

int TfrmTarnwickMain::GetLineNo() const
{
    return workspace->GetLineNo();
}

void TfrmTarnwickMain::SetLineNo(int value)
{
    workspace->SetLineNo(value);
}

void TfrmTarnwickMain::EditorChanged(QObject* Sender)
{
    // The mark follows the text: back to what the server has, no mark.
    if (auto* ed = qobject_cast<TSynEdit*>(Sender))
        SetChanged(ed, !ed->EqualsBase());
    SessionChanged();
}

void TfrmTarnwickMain::CaretMoved(QObject*)
{
    caretLabel->setText(QString::number(LineNo()));
    SessionChanged();
}

void TfrmTarnwickMain::PageChanged(QObject*)
{
    if (CurrentEditor())
        CaretMoved(this);
    TTabSheet* page = pages->ActivePage();
    compileAction->setEnabled(page && page->Tag >= 1);
    SessionChanged();
}
