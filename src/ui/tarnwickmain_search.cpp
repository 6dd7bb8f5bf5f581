// Search in the current editor: Find, Find Again, Replace and Goto Line.
// The replacing itself is TextReplace's; this file only wires it to the
// editor and the dialogs.
#include "tarnwickmain.h"

#include <QCheckBox>
#include <QLineEdit>

#include "DialogSeam.h"
#include "SynEdit.h"
#include "TextReplace.h"
#include "krylib.h"
#include "tarnwickReplace.h"

TfrmReplace* TfrmTarnwickMain::ReplaceForm()
{
    if (frmReplace)
        return frmReplace;
    if (!ownReplaceForm)
        ownReplaceForm = new TfrmReplace(this);
    return ownReplaceForm;
}

// Without an editor there is nothing to search, so Find and Replace ask nothing.
void TfrmTarnwickMain::Find(QObject*)
{
    if (!CurrentEditor())
        return;
    QString text = search.findstr;
    if (!DialogSeam::InputQuery(this, QStringLiteral("Find"), QStringLiteral("Search"), text))
        return;
    search.findstr = text;
    DoFind();
}

void TfrmTarnwickMain::FindAgain(QObject*)
{
    if (!search.findstr.isEmpty())
        DoFind();
}

void TfrmTarnwickMain::DoFind()
{
    // The editor current when the dialog closed: a reply may have opened another tab meanwhile.
    TSynEdit* ed = CurrentEditor();
    if (!ed || search.findstr.isEmpty())
        return;
    // Letter case ignored; an occurrence never spans two lines.
    const bool findable = !search.findstr.contains(u'\n') && !search.findstr.contains(u'\r');
    auto selectFrom = [&](int from) {
        const int at = findable ? ed->FindText(search.findstr, from, false) : -1;
        if (at < 0)
            return false;
        ed->SetSelStart(at);
        ed->SetSelLength(int(search.findstr.size())); // the caret ends after the occurrence
        return true;
    };
    // From the caret, then once more from the top; when there is none the
    // status bar says so and the caret stays where the user was.
    if (!selectFrom(ed->textCursor().position()) && !selectFrom(0)) {
        SayInStatus(QStringLiteral("Not found: ") + search.findstr);
        return;
    }
    SayInStatus(QString());
}

void TfrmTarnwickMain::Replace(QObject*)
{
    TSynEdit* ed = CurrentEditor();
    if (!ed)
        return;
    TfrmReplace* form = ReplaceForm();
    form->eFind->setText(search.findstr);
    form->eReplace->setText(search.replstr);
    // "All" and "Case Sensitive" stay as the user left them.
    form->ckSelection->setChecked(ed->SelLength() > 0);
    // Beside the editor it searches, at its top right, not over the menu in a corner of the screen.
    const QPoint at = ed->mapToGlobal(QPoint(qMax(0, ed->width() - form->width()), 0));
    form->move(qMax(0, at.x()), qMax(0, at.y()));
    if (!DialogSeam::FindReplace(this, form))
        return;
    search.findstr = form->eFind->text();
    search.replstr = form->eReplace->text();
    search.useselection = form->ckSelection->isChecked();
    search.replall = form->ckAll->isChecked();
    search.findcase = form->ckCase->isChecked();
    DoReplace();
}

void TfrmTarnwickMain::DoReplace()
{
    TSynEdit* ed = CurrentEditor();
    if (!ed || search.findstr.isEmpty())
        return;
    TextReplace replace;
    replace.text = ed->Text();
    replace.selStart = ed->SelStart();
    replace.selLength = ed->SelLength();
    replace.findText = search.findstr;
    replace.replaceText = search.replstr;
    replace.useSelection = search.useselection;
    replace.replaceAll = search.replall;
    replace.caseSensitive = search.findcase;
    const TextReplace::Result result = replace.Run();
    // One undoable edit, so a mistaken Replace All can be taken back; a text that
    // comes back unchanged is no edit and leaves the tab unmarked.
    ed->SetTextUndoable(result.text);
    ed->SetSelStart(result.caret);
}

void TfrmTarnwickMain::GotoLine(QObject*)
{
    QString text = QString::number(LineNo());
    if (!DialogSeam::InputQuery(this, QStringLiteral("Goto Line"), QStringLiteral("Line no:"), text))
        return;
    // The editor keeps the caret inside the text; the focus stays where it was.
    SetLineNo(krylib::atol(text));
}
