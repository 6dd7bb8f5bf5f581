// The Objects page wired to the connection, and the tabs of property values.
#include "tarnwickmain.h"

#include <QVariant>

#include "CodeAssist.h"
#include "DialogSeam.h"
#include "ObjectBrowse.h"
#include "ObjectBrowser.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "Workspace.h"

namespace {

// What a property's tab keeps, as properties of its page.
const char* const kPropObject = "twPropObject"; // qint64
const char* const kPropName = "twPropName";
const char* const kPropForm = "twPropForm";     // int: ObjectBrowse::EditForm
const char* const kPropSent = "twPropSent";     // the text last sent, until answered

QString propertyCaption(qint64 obj, const QString& name)
{
    return QStringLiteral("#%1.%2").arg(obj).arg(name);
}

} // namespace

void TfrmTarnwickMain::BrowseObject(const QString& obj)
{
    if (obj.trimmed().isEmpty())
        return;
    if (!router->DescribeObject(obj.trimmed())) {
        objectBrowser->ShowError(QStringLiteral("Not connected."));
        return;
    }
    objectBrowser->SetBusy(true);
}

void TfrmTarnwickMain::ObjectDescribed(const ObjectBrowse::ObjectDescription& description)
{
    objectBrowser->SetBusy(false);
    if (!description.ok()) {
        objectBrowser->ShowError(description.error);
        return;
    }
    objectBrowser->ShowDescription(description);
}

void TfrmTarnwickMain::LanguageRead(const ServerLanguage& language)
{
    codeAssist->LanguageRead(language);
    SessionChanged();
}

void TfrmTarnwickMain::ObjectLearned(qint64 obj, const ObjectBrowse::ObjectDescription& description)
{
    codeAssist->ObjectLearned(obj, description);
}

void TfrmTarnwickMain::ChildrenListed(const ObjectBrowse::ChildList& children)
{
    if (!children.error.isEmpty()) {
        objectBrowser->ShowError(children.error);
        return;
    }
    objectBrowser->ShowChildren(children.parent, children.children, children.count);
}

void TfrmTarnwickMain::OpenProperty(qint64 obj, const QString& name)
{
    // The value as the page last read it, on the object browsed.
    const ObjectBrowse::ObjectDescription& d = objectBrowser->Description();
    const ObjectBrowse::PropertyRow* row = nullptr;
    for (const ObjectBrowse::PropertyRow& p : d.properties)
        if (d.number == obj && p.name == name)
            row = &p;
    if (!row)
        return;
    if (!row->valueError.isEmpty()) {
        DialogSeam::ShowMessage(this, QStringLiteral("The value of %1 cannot be read: %2")
                                          .arg(propertyCaption(obj, name), row->valueError));
        return;
    }
    const QString caption = propertyCaption(obj, name);
    const ObjectBrowse::EditForm form = ObjectBrowse::EditFormOf(row->value);
    const QString text = ObjectBrowse::EditorTextOf(row->value);
    TTabSheet* open = nullptr;
    for (TTabSheet* p : workspace->Tabs())
        if (p->property(kPropName).toString() == name && p->property(kPropObject).toLongLong() == obj)
            open = p;
    if (open && TWorkspace::IsModified(open) && TWorkspace::TextOf(open) != text) {
        const QString question = QStringLiteral("%1 has changes the server does not have in its tab. Replace them with "
                                                "the value the Objects page shows?\n\n"
                                                "Cancel keeps the tab as it is (Ctrl+Z after replacing brings them back too).")
                                     .arg(caption);
        if (DialogSeam::MessageDlg(this, question, DialogRequest::mtConfirmation, DialogRequest::mbOKCancel)
            != DialogReply::mrOk) {
            pages->SetActivePage(open);
            return;
        }
    }
    TTabSheet* page = ShowTextTab(open, caption, text);
    page->setProperty(kPropObject, obj);
    page->setProperty(kPropName, name);
    page->setProperty(kPropForm, int(form));
    SayInStatus(form == ObjectBrowse::EditForm::Lines
                    ? QStringLiteral("One line per string of the list; F5 sets the property")
                    : QStringLiteral("A MOO value; F5 sets the property"));
}

void TfrmTarnwickMain::SaveProperty(TTabSheet* page, TSynEdit* ed)
{
    if (!IsConnected()) {
        Memo1->AppendNotice(QStringLiteral("Not set, not connected: ") + page->Caption());
        return;
    }
    const qint64 obj = page->property(kPropObject).toLongLong();
    const QString name = page->property(kPropName).toString();
    const auto form = ObjectBrowse::EditForm(page->property(kPropForm).toInt());
    const QString text = ed->Text();
    QString error;
    // Never sent as typed: read into a value, which is written as a literal.
    const std::optional<MooValue> value = ObjectBrowse::ValueFromEditorText(text, form, &error);
    if (!value) {
        DialogSeam::ShowMessage(this, QStringLiteral("%1 is not a MOO value: %2").arg(page->Caption(), error));
        return;
    }
    QString refusal;
    if (!router->SetProperty(workspace->IdOf(ed), obj, name, *value, &refusal)) {
        DialogSeam::ShowMessage(this, refusal.isEmpty() ? QStringLiteral("Not connected.")
                                                        : QStringLiteral("%1 cannot be set from here: %2")
                                                              .arg(page->Caption(), refusal));
        return;
    }
    page->setProperty(kPropSent, text);
}

void TfrmTarnwickMain::PropertySet(quint64 tab, const QString& error)
{
    TSynEdit* ed = workspace->EditorById(tab);
    TTabSheet* page = ed ? TTabSheet::Of(ed) : nullptr;
    if (!page)
        return;
    const QString sent = page->property(kPropSent).toString();
    page->setProperty(kPropSent, QVariant());
    if (!error.isEmpty()) {
        pages->SetActivePage(page);
        DialogSeam::ShowMessageLater(this, QStringLiteral("%1 was not set: %2").arg(page->Caption(), error),
                                     DialogRequest::mtWarning);
        return;
    }
    ed->SetBase(sent);
    SetChanged(ed, !ed->EqualsBase());
    SayInStatus(page->Caption() + QStringLiteral(" set"));
    // The page shows the new value when it shows that object.
    if (objectBrowser->Description().number == page->property(kPropObject).toLongLong())
        router->DescribeObject(QStringLiteral("#%1").arg(objectBrowser->Description().number));
}
