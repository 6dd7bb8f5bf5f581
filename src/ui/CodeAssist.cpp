/*
 * Gives each verb tab a Problems panel and a checker, all fed from one set of inputs: the server's
 * dialect and built-ins, from LanguageRead or a saved session through Restore, and the objects
 * described so far, from ObjectLearned. Each change rechecks every built editor. Names a check
 * finds go to learnNamed, which asks the router about unknown objects, and a completion that
 * needed one is retried when its description arrives.
 */
#include "CodeAssist.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QSplitter>
#include <utility>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "CompletionPopup.h"
#include "ConversationRouter.h"
#include "MooBuiltins.h"
#include "MooCompletion.h"
#include "MooFormat.h"
#include "MooObjects.h"
#include "MooValue.h"
#include "PageControl.h"
#include "ProblemsPanel.h"
#include "SynEdit.h"
#include "UploadBuilder.h"
#include "Workspace.h"

// Every editor the workspace builds from now on is handed to attach.
TCodeAssist::TCodeAssist(TWorkspace* workspace, ConversationRouter* router, std::function<bool()> connected,
                         QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_router(router)
    , m_connected(std::move(connected))
    , m_objects(std::make_shared<MooObjectKnowledge>())
{
    connect(workspace, &TWorkspace::EditorBuilt, this, &TCodeAssist::attach);
}

TCodeAssist::~TCodeAssist() = default;

CodeCheckInputs TCodeAssist::Inputs() const
{
    CodeCheckInputs in;
    in.dialect = m_version.isEmpty() ? MooDialect::Unknown : DialectOfServerVersion(m_version);
    in.builtins = m_builtins;
    in.objects = m_objects;
    return in;
}

void TCodeAssist::attach(TTabSheet* page, TSynEdit* ed)
{
    auto* layout = page ? qobject_cast<QVBoxLayout*>(page->layout()) : nullptr;
    // After a first attach the editor sits in the splitter, not the layout, so a second call for
    // it returns here; pages without a vertical box layout, or with Tag below 1, are skipped too.
    if (!layout || page->Tag < 1 || layout->indexOf(ed) < 0)
        return;
    // The Problems list under the editor, the two in a splitter the user can move.
    auto* split = new QSplitter(Qt::Vertical, page);
    split->setObjectName(QStringLiteral("editorSplit"));
    split->setChildrenCollapsible(false);
    const int at = layout->indexOf(ed);
    layout->removeWidget(ed);
    layout->insertWidget(at, split, 1);
    split->addWidget(ed);
    auto* panel = new TProblemsPanel(split);
    split->addWidget(panel);
    // All extra height goes to the editor; 10000 is just a large share, so the panel starts near
    // eight text lines tall and never shrinks below three.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    panel->setMinimumHeight(panel->fontMetrics().height() * 3);
    split->setSizes({10000, panel->fontMetrics().height() * 8});
    panel->hide(); // until the tab is known to hold a verb

    // The checker gets its inputs through this lambda, so each call sees the current dialect,
    // built-ins and objects instead of a copy taken now.
    auto* diagnostics = new TEditorDiagnostics(ed, panel, [this] { return Inputs(); });
    connect(diagnostics, &TEditorDiagnostics::Checked, this, &TCodeAssist::learnNamed);
    ed->installEventFilter(this);
    diagnostics->CheckNow();
}

void TCodeAssist::recheckAll()
{
    for (TTabSheet* page : m_workspace->CodeTabs())
        if (TEditorDiagnostics* d = TEditorDiagnostics::Of(TWorkspace::BuiltEditorOf(page)))
            d->CheckSoon();
}

// ---------------------------------------------------------------- the server's answers

void TCodeAssist::LanguageRead(const ServerLanguage& language)
{
    m_version = language.version;
    m_functions = language.functions;
    m_builtins = std::make_shared<const MooBuiltins>(language.builtins);
    // A new connection: what could not be described may be asked again.
    m_asked.clear();
    recheckAll();
}

void TCodeAssist::Restore(const QString& version, const QString& functions)
{
    // Another server's session: nothing known of its objects yet.
    m_objects = std::make_shared<MooObjectKnowledge>();
    m_asked.clear();
    // An empty or unreadable record, or one that yields no built-ins, clears version and functions
    // too, leaving no record that the built-ins were not read from.
    const std::optional<MooValue> value = functions.isEmpty() ? std::nullopt : ReadMooValue(functions);
    std::optional<MooBuiltins> builtins = value ? MooBuiltins::FromFunctionInfo(*value) : std::nullopt;
    m_version = builtins ? version : QString();
    m_functions = builtins ? functions : QString();
    m_builtins = builtins ? std::make_shared<const MooBuiltins>(std::move(*builtins)) : nullptr;
    recheckAll();
}

void TCodeAssist::ObjectLearned(qint64 obj, const ObjectBrowse::ObjectDescription& description)
{
    Q_UNUSED(obj);
    if (!description.ok())
        return; // not asked again on this connection
    // A new set replaces the shared one instead of changing it, so whoever holds an earlier
    // pointer from Inputs keeps an unchanged set.
    auto known = std::make_shared<MooObjectKnowledge>(*m_objects);
    known->Add(description);
    m_objects = known;
    recheckAll();
    // A completion that waited for this object, while the caret is where it was.
    // (In front, the caret not moved: the window need not be active for that.)
    TSynEdit* ed = std::exchange(m_waitingEditor, nullptr);
    if (ed && ed->isVisible() && ed->textCursor().position() == m_waitingPosition)
        Complete(ed);
}

void TCodeAssist::ObjectChanged(qint64 obj)
{
    // Forgetting the ask lets learn send it again; an object never described waits until code
    // names it.
    m_asked.remove(obj);
    if (m_objects->Find(obj))
        learn(obj);
}

void TCodeAssist::learn(qint64 obj)
{
    // Negative numbers, objects already asked for and a closed connection send nothing.
    if (obj < 0 || m_asked.contains(obj) || !m_connected || !m_connected())
        return;
    // Recorded only when the router took the query, so a refused one can be asked again later.
    if (m_router->LearnObject(obj))
        m_asked.insert(obj);
}

void TCodeAssist::learnNamed(const QList<qint64>& objects, const QStringList& systemNames)
{
    if (!m_connected || !m_connected())
        return;
    // The server's functions are asked for only while the router reports them not yet asked.
    if (!m_router->FunctionsAsked())
        m_router->AskFunctions();
    for (const qint64 obj : objects)
        if (!m_objects->Find(obj))
            learn(obj);
    if (systemNames.isEmpty())
        return;
    // $names are looked up in #0's description, so #0 is asked for first; names it cannot resolve
    // yet are skipped, and the recheck after #0 arrives reaches them.
    if (!m_objects->Find(0))
        learn(0);
    for (const QString& name : systemNames)
        if (const std::optional<qint64> obj = m_objects->SystemObject(name); obj && !m_objects->Find(*obj))
            learn(*obj);
}

// ---------------------------------------------------------------- commands

int TCodeAssist::ErrorsIn(const QStringList& tabLines) const
{
    const VerbTabCode verb = VerbTabCode::Read(tabLines);
    if (!verb.isVerb)
        return 0;
    const CodeCheckInputs in = Inputs();
    const MooSyntax syntax = MooSyntax::Parse(verb.code, in.dialect, in.builtins.get());
    int errors = 0;
    for (const MooProblem& p : syntax.Problems())
        errors += p.severity == MooSeverity::Error ? 1 : 0;
    return errors;
}

QString TCodeAssist::FormatLikeTheServer(TSynEdit* ed)
{
    const QStringList lines = ed ? ed->Lines() : QStringList();
    const VerbTabCode verb = VerbTabCode::Read(lines);
    if (!verb.isVerb)
        return QStringLiteral("Format Like the Server works on a verb's code");
    const CodeCheckInputs in = Inputs();
    const MooSyntax syntax = MooSyntax::Parse(verb.code, in.dialect, in.builtins.get());
    const std::optional<QStringList> formatted = syntax.Compiles() ? ::FormatLikeTheServer(syntax, in.builtins.get())
                                                                   : std::nullopt;
    if (!formatted)
        return QStringLiteral("Not formatted: the server would refuse this code (see the Problems list)");
    // The tab's first line stays, the formatted code replaces the old code, and the lines from the
    // terminator on are kept.
    QStringList text{lines.first()};
    text += *formatted;
    const qsizetype end = UploadBuilder::TerminatorIndex(lines);
    if (end >= 1)
        text += lines.mid(end);
    // The caret keeps its line, clamped to the new last line; SetCaretXY counts from 1, so line
    // index 39 in a 30-line text becomes SetCaretXY(1, 30).
    const int caretLine = ed->textCursor().blockNumber();
    if (!ed->SetTextUndoable(text.join(QLatin1Char('\n'))))
        return QStringLiteral("The code is in the server's layout already");
    ed->SetCaretXY(1, qMin(caretLine, int(text.size()) - 1) + 1);
    return QStringLiteral("Formatted like the server lists it (Ctrl+Z takes it back)");
}

void TCodeAssist::Complete(TSynEdit* ed)
{
    if (!ed)
        return;
    const VerbTabCode verb = VerbTabCode::Read(ed->Lines());
    const QTextCursor caret = ed->textCursor();
    // Line number within the verb's code; a caret above or below the code ends here.
    const int line = caret.blockNumber() - VerbTabCode::kFirstLine;
    if (!verb.isVerb || line < 0 || line >= verb.code.size())
        return;
    const CodeCheckInputs in = Inputs();
    MooCheckContext context;
    context.builtins = in.builtins.get();
    context.objects = in.objects.get();
    context.thisObject = verb.thisObject;
    const MooCompletions found = CompleteMoo(verb.code, line, caret.positionInBlock(), in.dialect, context);

    // The object before ":" or ".", when nothing is known of it yet: asked for, and the list follows.
    static const QRegularExpression objectBefore(QStringLiteral(R"((#-?\d+|\$(\w+)|\bthis)\s*[:.]\s*\w*$)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    // Looks only at the text before the caret: "foo(#12:na" matches with "#12" in group 1, and
    // "$room." with "room" in group 2.
    const QRegularExpressionMatch m = objectBefore.match(caret.block().text().left(caret.positionInBlock()));
    if (m.hasMatch() && m_connected && m_connected()) {
        // A $name needs #0's description to resolve, so until then #0 itself is the object asked
        // for; "this" counts only when the verb's object is known.
        std::optional<qint64> obj;
        if (m.captured(1).startsWith(u'#'))
            obj = m.captured(1).mid(1).toLongLong();
        else if (m.hasCaptured(2))
            obj = m_objects->Find(0) ? m_objects->SystemObject(m.captured(2)) : std::optional<qint64>(0);
        else if (verb.thisObject >= 0)
            obj = verb.thisObject;
        // Only an unknown object is asked for; editor and caret position are kept so that
        // ObjectLearned reopens the list only if the caret has not moved.
        if (obj && !m_objects->Find(*obj)) {
            learn(*obj);
            m_waitingEditor = ed;
            m_waitingPosition = caret.position();
        }
    }
    // One popup, parented to the first editor's window, serves every editor after it.
    if (!m_popup)
        m_popup = new TCompletionPopup(ed->window());
    m_popup->Open(ed, found, caret.blockNumber());
}

bool TCodeAssist::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        auto* ed = qobject_cast<TSynEdit*>(watched);
        if (ed && (typed == QLatin1String(":") || typed == QLatin1String(".")) && !ed->isReadOnly()) {
            // Once the character is in.
            QTimer::singleShot(0, ed, [this, ed] { Complete(ed); });
        }
    }
    return QObject::eventFilter(watched, event);
}
