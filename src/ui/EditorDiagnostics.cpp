/*
 * Checks the code of a verb tab on a worker thread and marks the problems it finds. Each editor
 * change restarts a single-shot quiet timer. When it fires, CheckNow snapshots the lines, the
 * revision and the check inputs, and hands them to the global thread pool. The worker reads the
 * header, parses and diagnoses the code, and gathers the objects and $names the code uses. It
 * posts its Result back through the shared Mailbox; show then either starts another check because
 * the text has changed, or draws underlines, gutter marks and the panel and emits Checked.
 */
#include "EditorDiagnostics.h"

#include <QHelpEvent>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBlock>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>

#include "MooBuiltins.h"
#include "MooObjects.h"
#include "ProblemsPanel.h"
#include "SynEdit.h"
#include "UploadBuilder.h"

namespace {

// This object name lets Of find the decorator among the editor's direct children.
const char* const kDecoratorName = "editorDiagnostics";

// Errors are drawn red and every other severity orange.
QColor underlineColour(MooSeverity s)
{
    return s == MooSeverity::Error ? QColor(220, 30, 30) : QColor(230, 150, 0);
}

} // namespace

// The first line must start with "@program", then an optional "#N", then non-space text around a
// ":". For example "@program #12:look" makes isVerb true and thisObject 12. A header that fails
// this leaves isVerb false and code empty.
VerbTabCode VerbTabCode::Read(const QStringList& lines)
{
    VerbTabCode out;
    if (lines.isEmpty())
        return out;
    static const QRegularExpression header(QStringLiteral(R"(^@program\s+(#-?\d+)?\S*:\S)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = header.match(lines.first());
    if (!m.hasMatch())
        return out;
    out.isVerb = true;
    // mid(1) drops the "#". A header such as "$thing:look" has no capture and keeps -1.
    if (m.hasCaptured(1))
        out.thisObject = m.captured(1).mid(1).toLongLong();
    const qsizetype end = UploadBuilder::TerminatorIndex(lines);
    out.code = end < 1 ? lines.mid(1) : lines.mid(1, end - 1);
    return out;
}

// The worker's findings, copied into the queued call so they outlive the worker's own copy.
struct TEditorDiagnostics::Result {
    int revision = 0;
    bool isVerb = false;
    qint64 thisObject = -1;
    QList<MooProblem> problems;
    QList<qint64> objects;
    QStringList systemNames;
};

// Where a worker leaves its result: the decorator may be gone by then.
struct TEditorDiagnostics::Mailbox {
    // The decorator and every worker share the Mailbox through a shared_ptr. The lock makes the
    // destructor's clearing of owner and a worker's posting exclusive, so a worker posts only
    // while the decorator exists.
    QMutex lock;
    TEditorDiagnostics* owner = nullptr;
};

// The decorator is parented to the editor, so it goes with the editor and Of can find it.
TEditorDiagnostics::TEditorDiagnostics(TSynEdit* editor, TProblemsPanel* panel, std::function<CodeCheckInputs()> inputs)
    : QObject(editor)
    , m_editor(editor)
    , m_panel(panel)
    , m_inputs(std::move(inputs))
    , m_quiet(new QTimer(this))
    , m_mailbox(std::make_shared<Mailbox>())
{
    setObjectName(QString::fromLatin1(kDecoratorName));
    m_mailbox->owner = this;
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(kQuietMs);
    connect(m_quiet, &QTimer::timeout, this, &TEditorDiagnostics::CheckNow);
    connect(editor, &TSynEdit::Changed, this, &TEditorDiagnostics::CheckSoon);
    // Tooltips on the viewport are handled in eventFilter.
    editor->viewport()->installEventFilter(this);
    if (panel) {
        // Adds 1 to both the panel's line and column before moving the caret there.
        connect(panel, &TProblemsPanel::Jump, this, [this](int line, int column) {
            m_editor->SetCaretXY(column + 1, line + 1);
            m_editor->ensureCursorVisible();
            m_editor->setFocus();
        });
    }
}

TEditorDiagnostics::~TEditorDiagnostics()
{
    // Taking the lock makes a worker that is posting finish first; any later worker then finds
    // owner null and drops its result.
    QMutexLocker hold(&m_mailbox->lock);
    m_mailbox->owner = nullptr;
}

TEditorDiagnostics* TEditorDiagnostics::Of(const TSynEdit* editor)
{
    return editor ? editor->findChild<TEditorDiagnostics*>(QString::fromLatin1(kDecoratorName), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

// Every change restarts the timer, so a check starts only kQuietMs after the last change.
void TEditorDiagnostics::CheckSoon()
{
    m_quiet->start();
}

void TEditorDiagnostics::CheckNow()
{
    m_quiet->stop();
    // m_running holds the revision being checked and is nonzero while a worker runs. A request
    // made meanwhile only sets m_again, and show starts the new check when the result comes in.
    if (m_running) {
        m_again = true; // once this one is in
        return;
    }
    const int revision = m_editor->document()->revision();
    m_running = revision;
    // The inputs are taken on the GUI thread. The worker captures copies of them and of the lines,
    // and never reads the editor.
    const CodeCheckInputs inputs = m_inputs ? m_inputs() : CodeCheckInputs();
    const QStringList lines = m_editor->Lines();
    std::shared_ptr<Mailbox> mailbox = m_mailbox;
    // The captured shared_ptr keeps the Mailbox alive for the worker even after the decorator is
    // gone.
    QThreadPool::globalInstance()->start([mailbox, inputs, lines, revision] {
        Result r;
        r.revision = revision;
        const VerbTabCode verb = VerbTabCode::Read(lines);
        r.isVerb = verb.isVerb;
        r.thisObject = verb.thisObject;
        if (verb.isVerb) {
            const MooSyntax syntax = MooSyntax::Parse(verb.code, inputs.dialect, inputs.builtins.get());
            MooCheckContext context;
            context.builtins = inputs.builtins.get();
            context.objects = inputs.objects.get();
            context.thisObject = verb.thisObject;
            r.problems = DiagnoseMoo(syntax, context);
            // The objects whose verbs and properties the code uses.
            if (verb.thisObject >= 0)
                r.objects << verb.thisObject;
            // For each verb call or property node, child 0 is the target. A literal object adds
            // its number once; a $name adds the name, and duplicates are removed after the loop.
            for (int n = 0; n < syntax.NodeCount(); ++n) {
                const MooNodeKind k = syntax.Node(n).kind;
                if (k != MooNodeKind::VerbCall && k != MooNodeKind::Property)
                    continue;
                const int o = syntax.Kid(n, 0);
                if (o < 0)
                    continue;
                if (syntax.Node(o).kind == MooNodeKind::Object && !r.objects.contains(syntax.ObjectNumber(o)))
                    r.objects << syntax.ObjectNumber(o);
                else if (syntax.Node(o).kind == MooNodeKind::SystemProperty && syntax.Kid(o, 0) >= 0)
                    r.systemNames << syntax.TextOf(syntax.Kid(o, 0));
            }
            r.systemNames.removeDuplicates();
        }
        // The lock is held across invokeMethod, which is what the destructor's locking relies on.
        QMutexLocker hold(&mailbox->lock);
        if (TEditorDiagnostics* owner = mailbox->owner)
            QMetaObject::invokeMethod(owner, [owner, r] { owner->show(r); }, Qt::QueuedConnection);
    });
}

void TEditorDiagnostics::show(const Result& r)
{
    // m_running is cleared first so that the CheckNow below may start a new worker.
    m_running = 0;
    // A pending request or a newer revision means these places describe older text. They are
    // dropped without being shown, and a new check starts.
    if (m_again || r.revision != m_editor->document()->revision()) {
        // Typed meanwhile: these places are out of date.
        m_again = false;
        CheckNow();
        return;
    }
    m_isVerb = r.isVerb;
    m_thisObject = r.thisObject;
    m_problems = r.problems;
    QList<QTextEdit::ExtraSelection> underlines;
    QHash<int, int> lines;
    QTextDocument* doc = m_editor->document();
    for (const MooProblem& p : m_problems) {
        // Problem lines count from the first code line, so kFirstLine moves them past the header
        // line.
        const QTextBlock from = doc->findBlockByNumber(p.range.line + VerbTabCode::kFirstLine);
        const QTextBlock to = doc->findBlockByNumber(p.range.endLine + VerbTabCode::kFirstLine);
        if (!from.isValid())
            continue;
        // Columns are clamped to the line. A column of 40 on a 10-character block (length 11 with
        // its separator) lands on the line's end.
        int start = from.position() + qMin(p.range.column, from.length() - 1);
        int end = to.isValid() ? to.position() + qMin(p.range.endColumn, to.length() - 1) : start;
        // Example: a missing ";" at column 5 gives start equal to end, so the mark covers column 4
        // to 5. At column 0 it covers the first character. On an empty line it has no width.
        if (end <= start) {
            // A place without width (a missing ";"): the character before it, or after it.
            if (start > from.position())
                --start;
            end = qMin(start + 1, from.position() + from.length() - 1);
        }
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(doc);
        mark.cursor.setPosition(start);
        mark.cursor.setPosition(qMax(start, end), QTextCursor::KeepAnchor);
        mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        mark.format.setUnderlineColor(underlineColour(p.severity));
        mark.format.setToolTip(p.message);
        underlines << mark;
        const int line = p.range.line + VerbTabCode::kFirstLine;
        // Gutter level per editor line: 2 if any error is on the line, else 1. qMax keeps the
        // worst of several problems.
        lines[line] = qMax(lines.value(line), p.severity == MooSeverity::Error ? 2 : 1);
    }
    m_editor->SetProblemMarks(underlines, lines);
    if (m_panel) {
        m_panel->SetProblems(m_problems, VerbTabCode::kFirstLine);
        // The panel is shown only for verb tabs and hidden for any other text.
        m_panel->setVisible(m_isVerb);
    }
    emit Checked(r.objects, r.systemNames);
}

bool TEditorDiagnostics::eventFilter(QObject* watched, QEvent* event)
{
    // Only tooltip events on the viewport are handled here.
    if (event->type() != QEvent::ToolTip || watched != m_editor->viewport())
        return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QTextCursor at = m_editor->cursorForPosition(help->pos());
    // Turns the editor position back into code coordinates, the reverse of show. The header line
    // becomes line -1.
    const int line = at.blockNumber() - VerbTabCode::kFirstLine;
    const int column = at.positionInBlock();
    QStringList messages;
    for (const MooProblem& p : m_problems) {
        // Both ends of a range are inclusive, and the messages of every problem covering the spot
        // are joined one per line.
        const bool afterStart = line > p.range.line || (line == p.range.line && column >= p.range.column);
        const bool beforeEnd = line < p.range.endLine || (line == p.range.endLine && column <= p.range.endColumn);
        if (afterStart && beforeEnd)
            messages << p.message;
    }
    // The event is consumed either way. With no match the tooltip is hidden and the event marked
    // ignored.
    if (messages.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), messages.join(QLatin1Char('\n')), m_editor->viewport());
    }
    return true;
}
