// The window's side of the editor tabs: the names users' actions reach, kept
// here and answered by the workspace; the status bar and the Compile action.
#include "tarnwickmain.h"

#include <QAction>
#include <QLabel>

#include "PageControl.h"
#include "SynEdit.h"
#include "Workspace.h"

const char* const TfrmTarnwickMain::kTabServer = "twServer";

TTabSheet* TfrmTarnwickMain::AddTab(const QString& caption, const QString& txt, int iscode)
{
    TTabSheet* page = workspace->AddTab(caption, txt, iscode);
    // The server the tab belongs to: F5 sends it there or nowhere.
    page->setProperty(kTabServer, ServerSessionKey());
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

void TfrmTarnwickMain::Memo1Change(QObject* Sender)
{
    // The mark follows the text: back to what the server has, no mark.
    if (auto* ed = qobject_cast<TSynEdit*>(Sender))
        SetChanged(ed, !ed->EqualsBase());
    SessionChanged();
}

void TfrmTarnwickMain::Memo1SelectionChange(QObject*)
{
    StatusPanel1->setText(QString::number(LineNo()));
    SessionChanged();
}

void TfrmTarnwickMain::pagesChange(QObject*)
{
    if (CurrentEditor())
        Memo1SelectionChange(this);
    TTabSheet* page = pages->ActivePage();
    ActCompile->setEnabled(page && page->Tag >= 1);
    SessionChanged();
}

void TfrmTarnwickMain::OpenForTyping(TSynEdit* ed)
{
    // A new verb's tab: an empty line 1 with the caret on it, so what is typed
    // never joins the doc string or the closing ".". The empty line is no code:
    // the tab stays in step with the server.
    TTabSheet* page = TTabSheet::Of(ed);
    TWorkspace::SetServerCode(page, TWorkspace::CodeOf(ed->Text()));
    QStringList lines = ed->Text().split(QLatin1Char('\n'));
    lines.insert(1, QString());
    const QString text = lines.join(QLatin1Char('\n'));
    ed->SetBase(text);
    ed->SetTextWhole(text);
    SetChanged(ed, false);
    pages->SetActivePage(page);
    ed->SetCaretXY(1, 2);
    ed->setFocus();
}
