// The editor workspace: editor tabs, their modified marks, line jumps and the status bar.
#include "tarnwickmain.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QVBoxLayout>
#include <climits>

#include "IniFile.h"
#include "MooSyntaxHighlighter.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "SynHighlighterMooCode.h"

namespace {

const QString kTestSection = QStringLiteral("Test");

} // namespace

TTabSheet* TfrmTarnwickMain::AddTab(const QString& caption, const QString& txt, int iscode)
{
    auto* page = new TTabSheet;
    page->SetCaption(caption);
    page->Tag = iscode;
    pages->AddPage(page);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* editor = new TSynEdit(page);
    layout->addWidget(editor, 1);
    editor->SetLinesText(txt);
    editor->SetWordBreakFunction([syn = moosyn](QChar c) { return syn->IsWordBreakChar(c); });
    // Attached after the text is set, so creating a tab does not mark it modified.
    connect(editor, &TSynEdit::Changed, this, [this, editor] { Memo1Change(editor); });
    // One adapter per document, all driving the one shared scanner; it repaints on attribute changes.
    new MooSyntaxHighlighter(editor->document(), moosyn);
    SetChanged(editor, false);

    if (iscode >= 1) {
        auto* testBar = new QWidget(page);
        testBar->setObjectName(QStringLiteral("testBar"));
        auto* barLayout = new QHBoxLayout(testBar);
        barLayout->setContentsMargins(0, 0, 0, 0);
        barLayout->setSpacing(0);
        auto* label = new QLabel(QStringLiteral("Test: "), testBar);
        auto* test = new QLineEdit(testBar);
        test->setText(ifile->ReadString(kTestSection, TestName(page), QString()));
        barLayout->addWidget(label);
        barLayout->addWidget(test, 1);
        testBar->setFixedHeight(test->sizeHint().height());
        layout->addWidget(testBar);
    }
    return page;
}

QString TfrmTarnwickMain::TestName(TTabSheet* page) const
{
    QString name = page->Caption();
    name.remove(QLatin1Char('*'));
    name.replace(QLatin1Char('='), QLatin1Char('_'));
    return name;
}

TSynEdit* TfrmTarnwickMain::CurrentEditor() const
{
    TTabSheet* page = pages->ActivePage();
    if (!page)
        return nullptr;
    for (QObject* child : page->children()) {
        if (auto* ed = qobject_cast<TSynEdit*>(child))
            return ed;
    }
    return nullptr;
}

QLineEdit* TfrmTarnwickMain::CurrentTest() const
{
    return qobject_cast<QLineEdit*>(FindByType(pages->ActivePage(), QStringLiteral("TEdit")));
}

QWidget* TfrmTarnwickMain::FindByType(QWidget* aparent, const QString& className)
{
    if (!aparent)
        return nullptr;
    // The toolkit's names for our stand-ins.
    QString wanted = className;
    if (wanted.compare(QLatin1String("TEdit"), Qt::CaseInsensitive) == 0)
        wanted = QStringLiteral("QLineEdit");
    for (QObject* child : aparent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w)
            continue;
        if (QString::fromLatin1(w->metaObject()->className()).compare(wanted, Qt::CaseInsensitive) == 0)
            return w;
        if (QWidget* found = FindByType(w, className))
            return found;
    }
    return nullptr;
}

void TfrmTarnwickMain::SetChanged(QObject* sender, bool flag)
{
    auto* editor = qobject_cast<TSynEdit*>(sender);
    TTabSheet* page = editor ? TTabSheet::Of(editor) : nullptr;
    if (!page || pages->IndexOf(page) < 2)
        return;
    editor->SetModified(flag);
    QString caption = page->Caption();
    if (caption.endsWith(QLatin1Char('*')))
        caption.chop(1);
    if (flag)
        caption.append(QLatin1Char('*'));
    page->SetCaption(caption);
}

bool TfrmTarnwickMain::IsAnyModified() const
{
    for (int i = 2; i < pages->PageCount(); ++i) {
        TTabSheet* page = pages->Page(i);
        if (page->Tag < 1)
            continue;
        auto* ed = qobject_cast<TSynEdit*>(FindByType(page, QStringLiteral("TSynEdit")));
        if (ed && ed->Modified())
            return true;
    }
    return false;
}

bool TfrmTarnwickMain::SelectError(const QString& obj, const QString& verb, int lno)
{
    const QString key = obj + QLatin1Char(':') + verb + QLatin1Char(' ');
    for (int i = 2; i < pages->PageCount(); ++i) {
        TTabSheet* page = pages->Page(i);
        auto* ed = qobject_cast<TSynEdit*>(FindByType(page, QStringLiteral("TSynEdit")));
        if (!ed || ed->LineCount() == 0)
            continue;
        const QString header = ed->Line(0) + QLatin1Char(' ');
        if (!header.contains(key, Qt::CaseInsensitive))
            continue;
        pages->SetActivePage(page);
        SetLineNo(lno);
        if (lno >= 0 && lno < ed->LineCount())
            ed->SetSelLength(ed->Line(lno).size());
        else
            ed->SetSelLength(0);
        ed->setFocus();
        pagesChange(this);
        return true;
    }
    return false;
}

int TfrmTarnwickMain::GetLineNo() const
{
    TSynEdit* ed = CurrentEditor();
    return ed ? ed->CaretY() - 1 : 0;
}

void TfrmTarnwickMain::SetLineNo(int value)
{
    if (TSynEdit* ed = CurrentEditor())
        ed->SetCaretXY(1, value < INT_MAX ? value + 1 : value); // the last line either way
}

void TfrmTarnwickMain::Memo1Change(QObject* Sender)
{
    SetChanged(Sender, true);
}

void TfrmTarnwickMain::Memo1SelectionChange(QObject*)
{
    StatusPanel1->setText(QString::number(LineNo()));
}

void TfrmTarnwickMain::pagesChange(QObject*)
{
    if (CurrentEditor())
        Memo1SelectionChange(this);
    TTabSheet* page = pages->ActivePage();
    ActCompile->setEnabled(page && page->Tag >= 1);
}
