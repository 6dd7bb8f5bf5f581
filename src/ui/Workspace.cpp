#include "Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVariant>
#include <QVBoxLayout>
#include <climits>

#include "IniFile.h"
#include "MooSyntaxHighlighter.h"
#include "PageControl.h"
#include "SynEdit.h"
#include "SynHighlighterMooCode.h"
#include "TextReplace.h"
#include "UploadBuilder.h"
#include "VerbNames.h"
#include "VerbReference.h"
#include "krylib.h"

namespace {

const QString kTestSection = QStringLiteral("Test");
const QString kNoHelp = QStringLiteral("No Help");
const char* const kIdProperty = "tarnwickEditorId";

// How a tab's header names obj:verb (verb: one name, or all the names of a
// verb; an empty obj: any object): 2 the header's name is the verb, 1 it is
// one of the verb's names (as written, or against a name without its stars),
// 0 it names another verb. Never by a prefix: "pu" is not "pu*sh".
int HeaderNames(const QString& header, const QString& obj, const QString& verb)
{
    QString o, v;
    if (!ParseVerbText(header, o, v) || (!obj.isEmpty() && o.compare(obj, Qt::CaseInsensitive) != 0))
        return 0;
    if (v.compare(verb, Qt::CaseInsensitive) == 0)
        return 2;
    return VerbNames::SameVerb(verb, v) ? 1 : 0;
}

} // namespace

QString TWorkspace::DocStringOf(const TSynEdit* ed)
{
    if (!ed || ed->LineCount() < 2)
        return kNoHelp;
    // The first line of code: blank lines (a new verb's line to type in) are none.
    int at = 1;
    while (at + 1 < ed->LineCount() && ed->Line(at).trimmed().isEmpty())
        ++at;
    return DocStringOfLine(ed->Line(at));
}

QString TWorkspace::DocStringOfLine(const QString& line)
{
    if (!line.startsWith(QLatin1Char('"')))
        return kNoHelp;
    return line.size() >= 3 ? line.mid(1, line.size() - 3) : QString();
}

TWorkspace::TWorkspace(TPageControl* pages, QObject* parent)
    : QObject(parent)
    , m_pages(pages)
{
    // A tab's editor is built when the tab first comes to the front.
    connect(m_pages, &TPageControl::Change, this, [this] { Build(m_pages->ActivePage()); });
}

// What a tab holds before its editor is built: a tab of a 300-verb dump
// costs a caption until it is first shown.
class TPendingTab : public QObject {
public:
    TPendingTab(TTabSheet* page, TWorkspace* ws) : QObject(page), workspace(ws)
    {
        setObjectName(QStringLiteral("pendingTab"));
    }
    TWorkspace* workspace;
    QString text; // as the editor will hold it: lines joined by LF
    QString base;
    QString test;
    int caretLine = 1;
};

namespace {

TPendingTab* PendingOf(const TTabSheet* page)
{
    // By name: the class has no meta-object of its own, so a typed search would match any child.
    return page ? static_cast<TPendingTab*>(page->findChild<QObject*>(QStringLiteral("pendingTab"), Qt::FindDirectChildrenOnly))
                : nullptr;
}

// The editor's text for a text handed over as lines: a final line break starts no further line.
QString LinesText(const QString& txt)
{
    QString s = TextReplace::NormaliseBreaks(txt);
    if (s.endsWith(u'\n'))
        s.chop(1);
    return s;
}

} // namespace

TTabSheet* TWorkspace::AddTab(const QString& caption, const QString& txt, int iscode)
{
    auto* page = new TTabSheet;
    page->SetCaption(caption);
    page->Tag = iscode;
    auto* pending = new TPendingTab(page, this);
    pending->text = LinesText(txt);
    pending->base = pending->text;
    if (iscode >= 1) {
        IniFile* ini = m_settings ? m_settings() : nullptr;
        if (ini)
            pending->test = ini->ReadString(kTestSection, TestName(page), QString());
    }
    m_pages->AddPage(page);
    // A caption ending in "*" loses it: a new tab holds what it was given.
    SetChanged(page, false);
    if (m_pages->ActivePage() == page)
        Build(page);
    return page;
}

void TWorkspace::Build(TTabSheet* page)
{
    TPendingTab* pending = PendingOf(page);
    if (!pending)
        return;
    // Taken off first: setting the text below calls back into readers that would build again.
    const QString text = pending->text;
    const QString base = pending->base;
    const QString testText = pending->test;
    const int caretLine = pending->caretLine;
    delete pending;

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* editor = new TSynEdit(page);
    layout->addWidget(editor, 1);
    editor->SetTextWhole(text);
    editor->SetBase(base);
    editor->SetModified(text != base);
    editor->SetCaretXY(1, caretLine + 1);
    // Not laid out yet: the caret is brought into view once the editor has its size,
    // or a caret on line 1 would scroll the header out of sight.
    editor->verticalScrollBar()->setValue(0);
    QTimer::singleShot(0, editor, [editor] { editor->ensureCursorVisible(); });
    if (m_syn) {
        editor->SetWordBreakFunction([syn = m_syn](QChar c) { return syn->IsWordBreakChar(c); });
        // One adapter per document, all driving the one shared scanner; it repaints on attribute changes.
        new MooSyntaxHighlighter(editor->document(), m_syn);
    }
    // Attached after the text is set, so building a tab does not mark it modified.
    connect(editor, &TSynEdit::Changed, this, [this, editor] {
        if (m_onChange)
            m_onChange(editor);
    });
    connect(editor, &TSynEdit::cursorPositionChanged, this, [this, editor] {
        if (CurrentEditor() == editor)
            emit LineChanged();
    });

    if (page->Tag >= 1) {
        auto* testBar = new QWidget(page);
        testBar->setObjectName(QStringLiteral("testBar"));
        auto* barLayout = new QHBoxLayout(testBar);
        barLayout->setContentsMargins(0, 0, 0, 0);
        barLayout->setSpacing(0);
        auto* label = new QLabel(QStringLiteral("Test: "), testBar);
        auto* test = new QLineEdit(testBar);
        test->setObjectName(QStringLiteral("testField"));
        test->setText(testText);
        barLayout->addWidget(label);
        barLayout->addWidget(test, 1);
        testBar->setFixedHeight(test->sizeHint().height());
        layout->addWidget(testBar);
    }
}

void TWorkspace::SetPending(TTabSheet* page, const QString& base, const QString& test, int caretLine)
{
    if (TPendingTab* pending = PendingOf(page)) {
        pending->base = base;
        pending->test = test;
        pending->caretLine = caretLine;
        SetChanged(page, pending->text != base);
        return;
    }
    TSynEdit* ed = BuiltEditorOf(page);
    if (!ed)
        return;
    ed->SetBase(base);
    SetChanged(page, !ed->EqualsBase());
    if (QLineEdit* t = TestOf(page))
        t->setText(test);
    ed->SetCaretXY(1, caretLine + 1);
}

QString TWorkspace::TextOf(TTabSheet* page)
{
    if (const TPendingTab* pending = PendingOf(page))
        return pending->text;
    const TSynEdit* ed = BuiltEditorOf(page);
    return ed ? ed->Text() : QString();
}

QString TWorkspace::BaseOf(TTabSheet* page)
{
    if (const TPendingTab* pending = PendingOf(page))
        return pending->base;
    const TSynEdit* ed = BuiltEditorOf(page);
    return ed ? ed->Base() : QString();
}

QStringList TWorkspace::CodeOf(const QString& tabText)
{
    const QStringList lines = tabText.split(QLatin1Char('\n'));
    const qsizetype end = UploadBuilder::TerminatorIndex(lines);
    return end < 1 ? lines.mid(1) : lines.mid(1, end - 1);
}

// Kept on the page, where it lives and dies with the tab, built or not.
static const char* const kServerCode = "tarnwickServerCode";
static const char* const kMergedServer = "tarnwickMergedServer";
static const char* const kPreMerge = "tarnwickPreMerge";

QStringList TWorkspace::ServerCodeOf(TTabSheet* page)
{
    const QVariant code = page ? page->property(kServerCode) : QVariant();
    return code.isValid() ? code.toStringList() : CodeOf(BaseOf(page));
}

void TWorkspace::SetServerCode(TTabSheet* page, const QStringList& code)
{
    if (!page)
        return;
    page->setProperty(kServerCode, code);
    page->setProperty(kMergedServer, QVariant());
    page->setProperty(kPreMerge, QVariant());
}

void TWorkspace::SetMerged(TTabSheet* page, const QStringList& server, const QStringList& before)
{
    if (!page)
        return;
    page->setProperty(kMergedServer, server);
    page->setProperty(kPreMerge, before);
}

bool TWorkspace::MergedWith(TTabSheet* page, const QStringList& server, const QStringList& tabCode)
{
    if (!page)
        return false;
    const QVariant merged = page->property(kMergedServer);
    return merged.isValid() && merged.toStringList() == server && page->property(kPreMerge).toStringList() != tabCode;
}

bool TWorkspace::HasServerCode(TTabSheet* page)
{
    return page && page->property(kServerCode).isValid();
}

void TWorkspace::ClearServerCode(TTabSheet* page)
{
    if (!page)
        return;
    page->setProperty(kServerCode, QVariant());
    page->setProperty(kMergedServer, QVariant());
    page->setProperty(kPreMerge, QVariant());
}

QString TWorkspace::LineOf(TTabSheet* page, int n)
{
    if (const TPendingTab* pending = PendingOf(page)) {
        // Without splitting the whole text: the header and the doc string are asked for often.
        qsizetype from = 0;
        for (int i = 0; i < n; ++i) {
            from = pending->text.indexOf(u'\n', from);
            if (from < 0)
                return {};
            ++from;
        }
        const qsizetype end = pending->text.indexOf(u'\n', from);
        return pending->text.mid(from, end < 0 ? -1 : end - from);
    }
    const TSynEdit* ed = BuiltEditorOf(page);
    return ed ? ed->Line(n) : QString();
}

int TWorkspace::LineCountOf(TTabSheet* page)
{
    if (const TPendingTab* pending = PendingOf(page))
        return int(pending->text.count(u'\n')) + 1;
    const TSynEdit* ed = BuiltEditorOf(page);
    return ed ? ed->LineCount() : 0;
}

bool TWorkspace::IsModified(TTabSheet* page)
{
    if (const TPendingTab* pending = PendingOf(page))
        return pending->text != pending->base;
    const TSynEdit* ed = BuiltEditorOf(page);
    return ed && ed->Modified();
}

QString TWorkspace::TestTextOf(TTabSheet* page)
{
    if (const TPendingTab* pending = PendingOf(page))
        return pending->test;
    const QLineEdit* t = TestOf(page);
    return t ? t->text() : QString();
}

int TWorkspace::CaretLineOf(TTabSheet* page)
{
    if (const TPendingTab* pending = PendingOf(page))
        return pending->caretLine;
    const TSynEdit* ed = BuiltEditorOf(page);
    return ed ? ed->CaretY() - 1 : 0;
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

TSynEdit* TWorkspace::BuiltEditorOf(const TTabSheet* page)
{
    if (!page)
        return nullptr;
    for (QObject* child : page->children()) {
        if (auto* ed = qobject_cast<TSynEdit*>(child))
            return ed;
    }
    return nullptr;
}

TSynEdit* TWorkspace::EditorOf(TTabSheet* page)
{
    if (TPendingTab* pending = PendingOf(page))
        pending->workspace->Build(page);
    return BuiltEditorOf(page);
}

QLineEdit* TWorkspace::TestOf(TTabSheet* page)
{
    if (TPendingTab* pending = PendingOf(page))
        pending->workspace->Build(page);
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
    // Asking for a tab's controls brings them into being.
    if (auto* page = qobject_cast<TTabSheet*>(aparent)) {
        if (TPendingTab* pending = PendingOf(page))
            pending->workspace->Build(page);
    }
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
    SetChanged(page, flag);
}

void TWorkspace::SetChanged(TTabSheet* page, bool flag)
{
    if (!page || m_pages->IndexOf(page) < kFirstTab)
        return;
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
        if (IsModified(page))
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
    TTabSheet* named = nullptr;
    for (TTabSheet* page : CodeTabs()) {
        if (LineCountOf(page) < 2)
            continue;
        const int how = HeaderNames(LineOf(page, 0), obj, verb);
        if (how == 2)
            return EditorOf(page);
        if (how == 1 && !named)
            named = page;
    }
    return named ? EditorOf(named) : nullptr;
}

QHash<QString, QString> TWorkspace::Details() const
{
    // The first tab of a verb gives its Detail, as FindVerbEditor would find it.
    QHash<QString, QString> details;
    for (TTabSheet* page : CodeTabs()) {
        if (LineCountOf(page) < 2)
            continue;
        QString obj, verb;
        if (!ParseVerbText(LineOf(page, 0), obj, verb))
            continue;
        const QString key = DetailKey(obj, verb);
        if (details.contains(key))
            continue;
        // The first line of code: blank lines (a new verb's line to type in) are none.
        int at = 1;
        while (at + 1 < LineCountOf(page) && LineOf(page, at).trimmed().isEmpty())
            ++at;
        details.insert(key, DocStringOfLine(LineOf(page, at)));
    }
    return details;
}

TSynEdit* TWorkspace::EditorOfVerb(const QString& obj, const QString& verb) const
{
    // Code tabs only: a Dump tab's line 0 is whatever the recording began with.
    TTabSheet* named = nullptr;
    for (TTabSheet* page : CodeTabs()) {
        const int how = HeaderNames(LineOf(page, 0), obj, verb);
        if (how == 2)
            return EditorOf(page);
        if (how == 1 && !named)
            named = page;
    }
    return named ? EditorOf(named) : nullptr;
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
    // An editor that has an id was built: the tabs not shown yet are passed over.
    for (TTabSheet* page : Tabs()) {
        TSynEdit* ed = BuiltEditorOf(page);
        if (ed && ed->property(kIdProperty).toULongLong() == id)
            return ed;
    }
    return nullptr;
}
