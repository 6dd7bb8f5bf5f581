#include "Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <climits>

#include "IniFile.h"
#include "MooSyntaxHighlighter.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "SynHighlighterMooCode.h"
#include "VerbReference.h"
#include "krylib.h"

namespace {

const QString kTestSection = QStringLiteral("Test");
const QString kNoHelp = QStringLiteral("No Help");
const char* const kIdProperty = "tarnwickEditorId";

QString CutAtStar(const QString& verb)
{
    return krylib::GetSepField(verb, 1, QStringLiteral("*"));
}

} // namespace

QString TWorkspace::DocStringOf(const TSynEdit* ed)
{
    if (!ed || ed->LineCount() < 2)
        return kNoHelp;
    const QString line = ed->Line(1);
    if (!line.startsWith(QLatin1Char('"')))
        return kNoHelp;
    return line.size() >= 3 ? line.mid(1, line.size() - 3) : QString();
}

TWorkspace::TWorkspace(TPageControl* pages, QObject* parent)
    : QObject(parent)
    , m_pages(pages)
{
}

TTabSheet* TWorkspace::AddTab(const QString& caption, const QString& txt, int iscode)
{
    auto* page = new TTabSheet;
    page->SetCaption(caption);
    page->Tag = iscode;
    m_pages->AddPage(page);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* editor = new TSynEdit(page);
    layout->addWidget(editor, 1);
    editor->SetLinesText(txt);
    editor->SetBase(editor->Text());
    if (m_syn) {
        editor->SetWordBreakFunction([syn = m_syn](QChar c) { return syn->IsWordBreakChar(c); });
        // One adapter per document, all driving the one shared scanner; it repaints on attribute changes.
        new MooSyntaxHighlighter(editor->document(), m_syn);
    }
    // Attached after the text is set, so creating a tab does not mark it modified.
    connect(editor, &TSynEdit::Changed, this, [this, editor] {
        if (m_onChange)
            m_onChange(editor);
    });
    connect(editor, &TSynEdit::cursorPositionChanged, this, [this, editor] {
        if (CurrentEditor() == editor)
            emit LineChanged();
    });
    SetChanged(editor, false);

    if (iscode >= 1) {
        auto* testBar = new QWidget(page);
        testBar->setObjectName(QStringLiteral("testBar"));
        auto* barLayout = new QHBoxLayout(testBar);
        barLayout->setContentsMargins(0, 0, 0, 0);
        barLayout->setSpacing(0);
        auto* label = new QLabel(QStringLiteral("Test: "), testBar);
        auto* test = new QLineEdit(testBar);
        IniFile* ini = m_settings ? m_settings() : nullptr;
        if (ini)
            test->setText(ini->ReadString(kTestSection, TestName(page), QString()));
        barLayout->addWidget(label);
        barLayout->addWidget(test, 1);
        testBar->setFixedHeight(test->sizeHint().height());
        layout->addWidget(testBar);
    }
    return page;
}

QList<TTabSheet*> TWorkspace::Tabs() const
{
    QList<TTabSheet*> tabs;
    for (int i = kFirstTab; i < m_pages->PageCount(); ++i)
        tabs << m_pages->Page(i);
    return tabs;
}

QList<TTabSheet*> TWorkspace::CodeTabs() const
{
    QList<TTabSheet*> tabs;
    for (int i = kFirstTab; i < m_pages->PageCount(); ++i) {
        if (m_pages->Page(i)->Tag >= 1)
            tabs << m_pages->Page(i);
    }
    return tabs;
}

TSynEdit* TWorkspace::EditorOf(TTabSheet* page)
{
    if (!page)
        return nullptr;
    for (QObject* child : page->children()) {
        if (auto* ed = qobject_cast<TSynEdit*>(child))
            return ed;
    }
    return nullptr;
}

QLineEdit* TWorkspace::TestOf(TTabSheet* page)
{
    return qobject_cast<QLineEdit*>(FindByType(page, QStringLiteral("TEdit")));
}

TSynEdit* TWorkspace::CurrentEditor() const
{
    return EditorOf(m_pages->ActivePage());
}

QLineEdit* TWorkspace::CurrentTest() const
{
    return TestOf(m_pages->ActivePage());
}

QString TWorkspace::TestName(TTabSheet* page) const
{
    QString name = page->Caption();
    name.remove(QLatin1Char('*'));
    name.replace(QLatin1Char('='), QLatin1Char('_'));
    return name;
}

void TWorkspace::SaveTest(TTabSheet* page)
{
    QLineEdit* test = TestOf(page);
    IniFile* ini = m_settings ? m_settings() : nullptr;
    if (test && ini)
        ini->WriteString(kTestSection, TestName(page), test->text());
}

QWidget* TWorkspace::FindByType(QWidget* aparent, const QString& className)
{
    if (!aparent)
        return nullptr;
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

void TWorkspace::SetChanged(TSynEdit* editor, bool flag)
{
    TTabSheet* page = editor ? TTabSheet::Of(editor) : nullptr;
    if (!page || m_pages->IndexOf(page) < kFirstTab)
        return;
    editor->SetModified(flag);
    QString caption = page->Caption();
    if (caption.endsWith(QLatin1Char('*')))
        caption.chop(1);
    if (flag)
        caption.append(QLatin1Char('*'));
    page->SetCaption(caption);
}

bool TWorkspace::IsAnyModified() const
{
    for (TTabSheet* page : CodeTabs()) {
        TSynEdit* ed = EditorOf(page);
        if (ed && ed->Modified())
            return true;
    }
    return false;
}

QString TWorkspace::DetailKey(const QString& obj, const QString& verb)
{
    return obj.toCaseFolded() + QChar(0) + verb.toCaseFolded();
}

TSynEdit* TWorkspace::FindVerbEditor(const QString& obj, const QString& verb) const
{
    const QString wanted = CutAtStar(verb);
    for (TTabSheet* page : CodeTabs()) {
        TSynEdit* ed = EditorOf(page);
        if (!ed || ed->LineCount() < 2)
            continue;
        QString o, v;
        if (parseVerb(ed->Line(0), o, v) && o.compare(obj, Qt::CaseInsensitive) == 0
            && v.compare(wanted, Qt::CaseInsensitive) == 0)
            return ed;
    }
    return nullptr;
}

QHash<QString, QString> TWorkspace::Details() const
{
    // The first tab of a verb gives its Detail, as FindVerbEditor would find it.
    QHash<QString, QString> details;
    for (TTabSheet* page : CodeTabs()) {
        TSynEdit* ed = EditorOf(page);
        if (!ed || ed->LineCount() < 2)
            continue;
        QString obj, verb;
        if (!parseVerb(ed->Line(0), obj, verb))
            continue;
        const QString key = DetailKey(obj, verb);
        if (!details.contains(key))
            details.insert(key, DocStringOf(ed));
    }
    return details;
}

TSynEdit* TWorkspace::EditorOfVerb(const QString& obj, const QString& verb) const
{
    const QString key = obj + QLatin1Char(':') + verb + QLatin1Char(' ');
    for (TTabSheet* page : Tabs()) {
        TSynEdit* ed = EditorOf(page);
        if (!ed || ed->LineCount() == 0)
            continue;
        const QString header = ed->Line(0) + QLatin1Char(' ');
        if (header.contains(key, Qt::CaseInsensitive))
            return ed;
    }
    return nullptr;
}

bool TWorkspace::ShowVerbLine(const QString& obj, const QString& verb, int lno, ShowHow how)
{
    TSynEdit* ed = EditorOfVerb(obj, verb);
    if (!ed)
        return false;
    ShowLine(ed, lno, how);
    return true;
}

void TWorkspace::ShowLine(TSynEdit* ed, int lno, ShowHow how)
{
    TTabSheet* page = TTabSheet::Of(ed);
    if (page && how != ShowHow::Mark)
        m_pages->SetActivePage(page);
    if (lno > 0 && lno < ed->LineCount()) {
        ed->MarkLine(lno);
    } else {
        ed->MarkLine(-1);
        ed->SetCaretXY(1, ed->LineCount() > 1 ? 2 : 1);
        ed->ensureCursorVisible();
    }
    if (how == ShowHow::Open)
        ed->setFocus();
    if (CurrentEditor() == ed)
        emit LineChanged();
}

int TWorkspace::GetLineNo() const
{
    TSynEdit* ed = CurrentEditor();
    return ed ? ed->CaretY() - 1 : 0;
}

void TWorkspace::SetLineNo(int value)
{
    if (TSynEdit* ed = CurrentEditor())
        ed->SetCaretXY(1, value < INT_MAX ? value + 1 : value);
}

quint64 TWorkspace::IdOf(TSynEdit* editor)
{
    const QVariant id = editor->property(kIdProperty);
    if (id.isValid())
        return id.toULongLong();
    const quint64 fresh = ++m_nextId;
    editor->setProperty(kIdProperty, fresh);
    return fresh;
}

TSynEdit* TWorkspace::EditorById(quint64 id) const
{
    for (TTabSheet* page : Tabs()) {
        TSynEdit* ed = EditorOf(page);
        if (ed && ed->property(kIdProperty).toULongLong() == id)
            return ed;
    }
    return nullptr;
}
