// The Objects page wired to the connection, and the tabs of property values.
#include "tarnwickmain.h"

#include <QVariant>

#include "DialogSeam.h"
#include "ObjectBrowse.h"
#include "ObjectBrowser.h"
#include "PageControl.h"
#include "ProgrammingFlow.h"
#include "SynEdit.h"
#include "TerminalPane.h"
#include "Workspace.h"

namespace {

QString propertyCaption(qint64 obj, const QString& name)
{
    // Object 12 with property "desc" gives "#12.desc".
    return QStringLiteral("#%1.%2").arg(obj).arg(name);
}

} // namespace

void TfrmTarnwickMain::BrowseObject(const QString& obj)
{
    if (obj.trimmed().isEmpty())
        return;
    // A false answer means no request went out, so the busy state is set only once one did;
    // ObjectDescribed clears it.
    if (!router->DescribeObject(obj.trimmed())) {
        objectBrowser->ShowError(QStringLiteral("Not connected."));
        return;
    }
    objectBrowser->SetBusy(true);
}

void TfrmTarnwickMain::ObjectDescribed(const ObjectBrowse::ObjectDescription& description)
{
    objectBrowser->SetBusy(false);
    // A failed description is shown as an error, not as an empty object.
    if (!description.ok()) {
        objectBrowser->ShowError(description.error);
        return;
    }
    objectBrowser->ShowDescription(description);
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
    // A row is found only if the page still shows object obj; with duplicate names the last row
    // wins. An unknown property, or another object browsed meanwhile, opens nothing.
    const ObjectBrowse::PropertyRow* row = nullptr;
    for (const ObjectBrowse::PropertyRow& p : d.properties)
        if (d.number == obj && p.name == name)
            row = &p;
    if (!row)
        return;
    // A value that could not be read opens no tab.
    if (!row->valueError.isEmpty()) {
        DialogSeam::ShowMessage(this, QStringLiteral("The value of %1 cannot be read: %2")
                                          .arg(propertyCaption(obj, name), row->valueError));
        return;
    }
    flow->OpenProperty(obj, name, row->value);
}

void TfrmTarnwickMain::PropertySet(quint64 tab, const QString& error)
{
    flow->PropertySet(tab, error);
}
