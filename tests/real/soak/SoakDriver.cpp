/*
 * Runs the soak against a live MOO server and a window in a child process. Setup makes an object
 * with five verbs and a list property, two extra wizard sessions, the proxy and the window's
 * settings file; StartWindow launches the window and drives it over a ControlLink, answering its
 * dialogs from queued inputs. Run repeats phases of weighted random user actions, each phase
 * followed by CheckNow, which reads the server through the reader's session, the window's tabs and
 * its git history, and asks the oracle for lost, corrupt or unmarked lines. Every typed line
 * carries a unique token so the oracle can follow it, and Report prints the counts and failures.
 */
#include "SoakDriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <utility>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <signal.h>
#include <sys/prctl.h>

#include "ControlLink.h"
#include "DialogSeam.h"
#include "LinkProxy.h"
#include "LoginProtect.h"
#include "MooValue.h"
#include "RealServer.h"
#include "SessionStore.h"
#include "VerbHistory.h"

namespace {

// The session is written two seconds after the first change following a
// save; the write itself (a thread, a sync) gets two more on a busy machine.
constexpr qint64 kSaveDelayMs = 2000 + 2000;

// The soak's verbs: names as @verb takes them, and their code.
struct OriginalVerb {
    // A '*' in a name marks how far a typed name may be shortened; Setup declares the name whole
    // and programs the verb by the part before the star.
    const char* names;
    QStringList code;
};

// A fresh list each call; Setup expects exactly one "Verb programmed." per entry, so adding a verb
// here also raises that count.
QList<OriginalVerb> OriginalVerbs()
{
    return {
        {"alpha", {"\"alpha: soak verb\";", "a = 1;", "b = \"alpha b\";", "return a;"}},
        {"beta", {"\"beta: soak verb\";", "x = {1, 2, 3};", "y = length(x);", "return y;"}},
        {"gamma", {"\"gamma: soak verb\";", "s = \"gamma\";", "return s;"}},
        {"de*lta", {"\"delta: a verb whose name has a star\";", "d = 4;", "return d;"}},
        {"epsilon", {"\"epsilon: soak verb\";", "e = \"epsilon e\";", "f = e + \"!\";", "g = 7;", "return f;"}},
    };
}

// The property's starting value; Setup reads it back from the server and registers it with the
// oracle as lines nobody typed.
const QStringList kOriginalNotes{QStringLiteral("first note of the soak"), QStringLiteral("second note of the soak")};

// Backslashes are doubled before quotes are escaped; the other order would double the backslash
// added in front of each quote. Example: a"b\c becomes "a\"b\\c".
QString MooString(const QString& s)
{
    QString out = s;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Takes each item of a MOO list as a string; ReadServer checks IsList before calling.
QStringList StringsOf(const MooValue& v)
{
    QStringList out;
    for (const MooValue& item : v.AsList())
        out << item.AsStr();
    return out;
}

} // namespace

// The generator is seeded from the options, so Chance and Between draw the same sequence for the
// same seed.
SoakDriver::SoakDriver(SoakOptions options) : m_opt(std::move(options)), m_rng(m_opt.seed)
{
    m_clock.start();
}

SoakDriver::~SoakDriver()
{
    // m_expectExit stops WindowFinished, which runs on the finished signal during the wait, from
    // recording the kill as a crash.
    if (m_window && m_windowAlive) {
        m_expectExit = true;
        m_window->kill();
        m_window->waitForFinished(5000);
    }
}

// ---------------------------------------------------------------- helpers

bool SoakDriver::Chance(double p)
{
    // A draw from [0, 1) below p: Chance(0) is never true and Chance(1) always is.
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_rng) < p;
}

int SoakDriver::Between(int lo, int hi)
{
    // Both ends are included: Between(0, 4) yields one of five values, which is why RandomAction
    // rolls up to total - 1. An empty or reversed range returns lo.
    if (hi <= lo)
        return lo;
    return std::uniform_int_distribution<int>(lo, hi)(m_rng);
}

void SoakDriver::Log(const QString& text)
{
    // The action number is padded to 4 and the seconds to 7 with one decimal: action 12 at 3456 ms
    // gives "[  12     3.5s] text".
    const QString line = QStringLiteral("[%1 %2s] %3").arg(m_action, 4).arg(Now() / 1000.0, 7, 'f', 1).arg(text);
    m_log << line;
    // Written as it goes: a long run can be watched, and a hung one read.
    if (!m_logFile) {
        // Opened on the first Log and truncated, so each run's log starts empty.
        m_logFile = std::make_unique<QFile>(m_opt.workDir + QStringLiteral("/soak-log.txt"));
        m_logFile->open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    m_logFile->write(line.toUtf8() + '\n');
    m_logFile->flush();
    if (qEnvironmentVariableIsSet("TARNWICK_SOAK_VERBOSE"))
        std::printf("%s\n", qPrintable(line));
}

void SoakDriver::Fail(const QString& text)
{
    // Any entry in m_failures makes Run and RunScenario report failure and return 1.
    m_failures << QStringLiteral("action %1: %2").arg(m_action).arg(text);
    Log(QStringLiteral("FAIL ") + text);
}

QString SoakDriver::NextToken(bool colleague)
{
    // The counter is shared by user and colleague tokens, so every token in a run is distinct;
    // with seed 7, the third token, typed by the user, is "soak-7-3".
    return QStringLiteral("%1-%2-%3").arg(colleague ? QStringLiteral("carol") : QStringLiteral("soak")).arg(m_opt.seed).arg(++m_tokens);
}

QString SoakDriver::UserNameFor(const QString& names)
{
    // A user types a verb by a name it answers to: "de*lta" as "de", "del" or "delta".
    const QString first = names.section(QLatin1Char(' '), 0, 0);
    const qsizetype star = first.indexOf(QLatin1Char('*'));
    if (star < 0)
        return first;
    const QString whole = first.left(star) + first.mid(star + 1);
    // For "de*lta": star is 2, whole is "delta" of size 5, and Between(2, 5) returns "de", "del",
    // "delt" or "delta".
    return whole.left(Between(int(star), int(whole.size())));
}

QString SoakDriver::NamesOf(const QString& verb) const
{
    // m_verbNames holds the names as the server lists them, refreshed by ReadServer; the first
    // entry the oracle matches against the word wins, and an empty string means no verb matched.
    for (const QString& names : m_verbNames) {
        if (SoakOracle::VerbMatches(names, verb))
            return names;
    }
    return {};
}

QList<SoakTab> SoakDriver::CodeTabs(const SoakView& v, bool withProperties) const
{
    QList<SoakTab> out;
    for (const SoakTab& t : v.tabs) {
        // Tabs of kind below 1 never count; property tabs are included only when asked for, and
        // verb tabs only when their header names the soak's object.
        if (t.kind < 1)
            continue;
        if (!t.property.isEmpty()) {
            if (withProperties)
                out << t;
            continue;
        }
        if (t.obj == m_object)
            out << t;
    }
    return out;
}

QSet<QString> SoakDriver::TokensOf(const QList<SoakTab>& tabs) const
{
    // Collects every token the oracle finds in any line of the given tabs, as the set the
    // Discarded calls hand on.
    QSet<QString> out;
    for (const SoakTab& t : tabs)
        for (const QString& l : t.lines)
            for (const QString& token : SoakOracle::TokensIn(l))
                out.insert(token);
    return out;
}

std::optional<QStringList> SoakDriver::Eval(RealServer::Session& s, const QString& expr)
{
    // Sends the expression as one command line and returns the server's reply lines, or nullopt
    // when none came.
    const std::optional<QStringList> reply = s.Converse({expr.toLatin1()});
    if (!reply)
        return std::nullopt;
    return reply;
}

// ---------------------------------------------------------------- the window

bool SoakDriver::Pump(const std::function<bool()>& done, int timeoutMs)
{
    // Dialogs are served before each test of done, so a window blocked on a question can move on;
    // done is tested at least once even when the deadline has already passed.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        ServeDialogs();
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        // qWait runs the event loop, which is where control messages, replies and the process's
        // finished signal arrive.
        QTest::qWait(15);
    }
}

QJsonObject SoakDriver::Request(QJsonObject message, int timeoutMs)
{
    if (!m_link || !m_windowAlive)
        return {};
    // Ids rise from 1; the OnMessage handler files each reply under its id in m_replies.
    const int id = ++m_nextId;
    message.insert(QStringLiteral("id"), id);
    m_link->Send(message);
    // A window that dies ends the wait early without a failure here, since WindowFinished already
    // recorded it; take then returns an empty object.
    if (!Pump([&] { return m_replies.contains(id) || !m_windowAlive; }, timeoutMs)) {
        Fail(QStringLiteral("the window did not answer \"%1\" within %2 s (hung?)")
                 .arg(message.value(QStringLiteral("op")).toString())
                 .arg(timeoutMs / 1000));
        return {};
    }
    // take removes the reply, so m_replies does not grow across requests.
    return m_replies.take(id);
}

SoakView SoakDriver::State()
{
    SoakView v;
    const QJsonObject s = Request({{QStringLiteral("op"), QStringLiteral("state")}});
    // An empty reply leaves ok false, and every caller treats that view as no state at all.
    if (s.isEmpty())
        return v;
    v.ok = true;
    v.connected = s.value(QStringLiteral("connected")).toBool();
    v.dialogOpen = s.value(QStringLiteral("dialogOpen")).toBool();
    for (const QJsonValue& tv : s.value(QStringLiteral("tabs")).toArray()) {
        const QJsonObject t = tv.toObject();
        SoakTab tab;
        tab.caption = t.value(QStringLiteral("caption")).toString();
        tab.index = t.value(QStringLiteral("index")).toInt();
        tab.kind = t.value(QStringLiteral("kind")).toInt();
        tab.modified = t.value(QStringLiteral("modified")).toBool();
        tab.property = t.value(QStringLiteral("property")).toString();
        tab.edit = t.value(QStringLiteral("edit")).toString();
        tab.hasFocus = t.value(QStringLiteral("hasFocus")).toBool();
        tab.current = t.value(QStringLiteral("current")).toBool();
        QString text = t.value(QStringLiteral("text")).toString();
        // CRLF is normalised and the empty piece after a final newline dropped: "a\r\nb\n" becomes
        // {"a", "b"}.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        tab.lines = text.split(QLatin1Char('\n'));
        if (!tab.lines.isEmpty() && tab.lines.last().isEmpty())
            tab.lines.removeLast();
        // The first "@program " line gives the tab's object and verb; tabs without one keep them
        // empty.
        for (const QString& l : tab.lines) {
            if (l.startsWith(QLatin1String("@program "))) {
                SoakOracle::ReadHeader(l, &tab.obj, &tab.verb);
                break;
            }
        }
        // A property's tab brought back from the session keeps only its caption.
        static const QRegularExpression propertyCaption(QStringLiteral("^#\\d+\\.(\\w+)$"));
        // Matches captions such as "#99.notes" when the window reported no property: the name
        // comes from the caption and the tab is marked restored, which Compile and the
        // property-restart scenario check.
        if (const QRegularExpressionMatch pm = propertyCaption.match(tab.caption); pm.hasMatch() && tab.property.isEmpty()) {
            tab.property = pm.captured(1);
            tab.restored = true;
        }
        v.tabs << tab;
    }
    for (const QJsonValue& rv : s.value(QStringLiteral("verbRows")).toArray()) {
        QStringList row;
        for (const QJsonValue& c : rv.toArray())
            row << c.toString();
        v.verbRows << row;
    }
    v.browsed = s.value(QStringLiteral("browsed")).toInteger();
    for (const QJsonValue& p : s.value(QStringLiteral("properties")).toArray())
        v.properties << p.toString();
    v.focus = s.value(QStringLiteral("focus")).toString();
    for (const QJsonValue& l : s.value(QStringLiteral("terminalTail")).toArray())
        v.tail << l.toString();
    v.terminalLines = s.value(QStringLiteral("terminalLines")).toInteger();
    v.ticks = s.value(QStringLiteral("ticks")).toInt();
    QStringList waiting;
    // Each nonzero counter and each set flag goes into waiting, e.g. "queued=2 deferred"; any
    // entry leaves settled false and is listed in the summary.
    for (const char* key : {"owedReplies", "owedFetches", "owedVerdicts", "owedObjectQueries", "queued", "unwritten"}) {
        const qint64 n = s.value(QLatin1String(key)).toInteger();
        if (n != 0)
            waiting << QStringLiteral("%1=%2").arg(QLatin1String(key)).arg(n);
    }
    for (const char* key : {"capturing", "deferred", "holdsForLogin", "dialogOpen"}) {
        if (s.value(QLatin1String(key)).toBool())
            waiting << QLatin1String(key);
    }
    // Settled needs a live connection and nothing pending; Settle also needs three such samples in
    // a row.
    v.settled = v.connected && waiting.isEmpty();
    v.summary = (v.connected ? QStringLiteral("connected") : QStringLiteral("not connected"))
        + (waiting.isEmpty() ? QString() : QStringLiteral("; waiting: ") + waiting.join(QLatin1Char(' ')))
        + QStringLiteral("; status \"") + s.value(QStringLiteral("status")).toString() + QLatin1Char('"');
    return v;
}

void SoakDriver::Key(int key, int mods, const QString& to)
{
    Request({{QStringLiteral("op"), QStringLiteral("key")}, {QStringLiteral("key"), key},
             {QStringLiteral("mods"), mods}, {QStringLiteral("to"), to}});
}

void SoakDriver::Keys(const QString& text, const QString& to)
{
    Request({{QStringLiteral("op"), QStringLiteral("keys")}, {QStringLiteral("text"), text}, {QStringLiteral("to"), to}});
}

QString SoakDriver::TypeLineKeys(const QString& text, const QString& to, bool atCaret)
{
    const QJsonObject r = Request({{QStringLiteral("op"), QStringLiteral("typeLine")}, {QStringLiteral("text"), text},
                                   {QStringLiteral("to"), to}, {QStringLiteral("atCaret"), atCaret}});
    QString tab = r.value(QStringLiteral("tab")).toString();
    // A trailing '*' is removed from the reported tab name before callers compare it with
    // captions.
    if (tab.endsWith(QLatin1Char('*')))
        tab.chop(1);
    return tab;
}

bool SoakDriver::FocusTab(const SoakTab& tab)
{
    // After the click, the fresh state decides: true when the tab with that caption is in front;
    // keyboard focus elsewhere is only logged.
    Request({{QStringLiteral("op"), QStringLiteral("clickTab")}, {QStringLiteral("index"), tab.index}});
    const SoakView v = State();
    for (const SoakTab& t : v.tabs) {
        if (t.caption == tab.caption && t.current) {
            if (!t.hasFocus)
                Log(QStringLiteral("note: a click on the tab %1 left the keyboard in %2").arg(tab.caption, v.focus));
            return true;
        }
    }
    Log(QStringLiteral("note: a click on the tab %1 did not bring it to the front").arg(tab.caption));
    return false;
}

void SoakDriver::AnswerInput(const QString& caption, const QString& value)
{
    // Answers queue per caption and are consumed in order by Answer; a null QString queued here
    // makes that dialog Cancel.
    m_inputs[caption].push_back(value);
}

void SoakDriver::ServeDialogs()
{
    // Answer can call State, whose Request pumps and would reach here again; the guard stops that
    // nesting, and dialogs arriving meanwhile are picked up by the outer loop.
    if (m_serving)
        return;
    m_serving = true;
    while (!m_dialogs.empty()) {
        const QJsonObject d = m_dialogs.front();
        m_dialogs.pop_front();
        // The dialog's "did" goes back with the answer, so the window can match it to the dialog
        // that asked.
        const QJsonObject answer = Answer(d.value(QStringLiteral("dialog")).toObject());
        if (m_link)
            m_link->Send({{QStringLiteral("answer"), answer}, {QStringLiteral("did"), d.value(QStringLiteral("did"))}});
    }
    m_serving = false;
}

QJsonObject SoakDriver::Answer(const QJsonObject& d)
{
    const QString kind = d.value(QStringLiteral("kind")).toString();
    const QString caption = d.value(QStringLiteral("caption")).toString();
    const QString text = d.value(QStringLiteral("text")).toString();
    const auto button = [](DialogReply::Button b, const QStringList& values = {}) {
        return QJsonObject{{QStringLiteral("button"), int(b)}, {QStringLiteral("values"), QJsonArray::fromStringList(values)}};
    };
    if (kind == QLatin1String("input")) {
        auto it = m_inputs.find(caption);
        // An input with no queued answer is cancelled and logged, so an unplanned prompt never
        // blocks the window.
        if (it == m_inputs.end() || it->empty()) {
            Log(QStringLiteral("asked \"%1\" (%2), not expected: Cancel").arg(caption, d.value(QStringLiteral("prompts")).toArray().at(0).toString()));
            return button(DialogReply::mrCancel);
        }
        const QString value = it->front();
        it->pop_front();
        if (value.isNull()) {
            Log(QStringLiteral("asked \"%1\": Cancel").arg(caption));
            return button(DialogReply::mrCancel);
        }
        Log(QStringLiteral("asked \"%1\": %2").arg(caption, value));
        return button(DialogReply::mrOk, {value});
    }
    if (kind == QLatin1String("conflict")) {
        ++m_counts[QStringLiteral("conflict questions")];
        static const QRegularExpression ref(QStringLiteral("^(#\\d+):(\\S+) was changed"));
        const QRegularExpressionMatch m = ref.match(text);
        // The colleague may change the verb again while the question is open.
        if (m.hasMatch() && (m_forcedConflict >= 0 ? m_colleagueInQuestion : Chance(0.25))) {
            Log(QStringLiteral("while \"%1\" is open for %2, the colleague changes it again").arg(caption, m.captured(0)));
            // The window looks again once the question is answered: no race to excuse here.
            const QString inFlight = std::exchange(m_f5InFlight, QString());
            ColleagueChanges(NamesOf(m.captured(2)));
            m_f5InFlight = inFlight;
        }
        // 0 is Merge, 1 Overwrite, 2 Cancel; the overwrite-in-question scenario forces 1.
        const int pick = m_forcedConflict >= 0 ? m_forcedConflict : Between(0, 2);
        const DialogReply::Button b = pick == 0 ? DialogReply::mrMerge : pick == 1 ? DialogReply::mrOverwrite : DialogReply::mrCancel;
        const QString name = pick == 0 ? QStringLiteral("Merge") : pick == 1 ? QStringLiteral("Overwrite") : QStringLiteral("Cancel");
        ++m_counts[QStringLiteral("conflict: ") + name];
        Log(QStringLiteral("asked \"%1\" (%2): %3").arg(caption, m.hasMatch() ? m.captured(0) : QStringLiteral("?"), name));
        return button(b);
    }
    if (kind == QLatin1String("message")) {
        const int buttons = d.value(QStringLiteral("buttons")).toInt();
        // OK/Cancel and Yes/No boxes get OK six times in ten, or eight in ten for the question
        // about changes the server does not have.
        const bool okCancel = buttons == DialogRequest::mbOKCancel || buttons == DialogRequest::mbYesNo;
        if (okCancel) {
            bool ok = Chance(0.6);
            // m_closingTokens is set only while CloseTab waits, so agreeing to delete a modified
            // tab records exactly that tab's tokens as thrown away by choice.
            if (text == QLatin1String("Delete modified tab?") && ok && !m_closingTokens.isEmpty())
                m_oracle.Discarded({m_action, QStringLiteral("Ctrl+W and OK on \"Delete modified tab?\""), m_closingTokens});
            if (text.startsWith(QLatin1String("The server does not have the changes")))
                ok = Chance(0.8);
            // "The dump holds the server's code of #99:beta, #99:gamma, whose tabs have changes ... Replace them?"
            static const QRegularExpression dumpHolds(QStringLiteral("^The dump holds the server's code of (.+), whose tabs? ha"));
            if (const QRegularExpressionMatch dm = dumpHolds.match(text); dm.hasMatch() && ok) {
                // The named refs are split at ", "; a tab counts as replaced when its caption
                // starts with a ref or its object and verb match that ref's names.
                const QStringList named = dm.captured(1).split(QStringLiteral(", "));
                const SoakView v = State();
                QList<SoakTab> replaced;
                for (const SoakTab& t : v.tabs) {
                    if (t.kind < 1)
                        continue;
                    for (const QString& ref : named) {
                        const QString obj = ref.section(QLatin1Char(':'), 0, 0);
                        // A ref such as "#99:beta" splits into object "#99" and names "beta".
                        const QString names = ref.section(QLatin1Char(':'), 1);
                        if (t.caption.startsWith(ref) || (t.obj == obj && SoakOracle::VerbMatches(names, t.verb))) {
                            replaced << t;
                            break;
                        }
                    }
                }
                Log(QStringLiteral("the dump's question names %1; tabs replaced: %2").arg(named.join(QStringLiteral(", "))).arg(replaced.size()));
                m_oracle.Discarded({m_action, QStringLiteral("OK on \"Replace them with the dump's code?\""), TokensOf(replaced)});
            }
            // "The server sent #99:alpha for editing ... Replace them with the server's text?"
            // "#99.notes has changes the server does not have in its tab. Replace them ...?"
            static const QRegularExpression propertyHas(QStringLiteral("^(#\\d+\\.\\S+) has changes the server does not have in its tab"));
            // Tabs whose caption equals the named property, e.g. "#99.notes", lose their tokens
            // when the user agrees.
            if (const QRegularExpressionMatch pm = propertyHas.match(text); pm.hasMatch() && ok) {
                QList<SoakTab> replaced;
                for (const SoakTab& t : State().tabs)
                    if (t.caption == pm.captured(1))
                        replaced << t;
                m_oracle.Discarded({m_action, QStringLiteral("OK on \"Replace them with the value the Objects page shows?\""),
                                    TokensOf(replaced)});
            }
            // "The server sent #99:de*lta, and its tab has changes ... Replace them with the server's code?" (a fetch)
            static const QRegularExpression replace(QStringLiteral("^The server sent (\\S+?),? (for editing|and its tab)"));
            if (const QRegularExpressionMatch rm = replace.match(text); rm.hasMatch() && ok) {
                const QString ref = rm.captured(1);
                const QString obj = ref.section(QLatin1Char(':'), 0, 0);
                const QString names = ref.section(QLatin1Char(':'), 1);
                const SoakView v = State();
                QList<SoakTab> replaced;
                for (const SoakTab& t : v.tabs)
                    // The question names the verb by the word typed (#99:delta for de*lta) or by its names.
                    if (t.kind >= 1 && (t.caption == ref || (t.obj == obj && (SoakOracle::VerbMatches(names, t.verb)
                                                                               || SoakOracle::VerbMatches(t.verb, names)))))
                        replaced << t;
                m_oracle.Discarded({m_action, QStringLiteral("OK on \"Replace them with the server's code?\""), TokensOf(replaced)});
            }
            Log(QStringLiteral("asked \"%1\": %2").arg(text.left(90), ok ? QStringLiteral("OK") : QStringLiteral("Cancel")));
            return button(ok ? DialogReply::mrOk : DialogReply::mrCancel);
        }
        const int messageKind = d.value(QStringLiteral("messageKind")).toInt();
        // Error boxes are remembered in m_lastError, which Compile and the property-restart
        // scenario read after F5.
        if (messageKind == DialogRequest::mtError) {
            m_lastError = text;
            ++m_errorBoxes;
            ++m_counts[QStringLiteral("error boxes")];
        }
        if (text == QLatin1String("Verb programmed."))
            ++m_counts[QStringLiteral("compiles accepted")];
        Log(QStringLiteral("shown%1 \"%2\"").arg(messageKind == DialogRequest::mtError ? QStringLiteral(" (error)") : QString(),
                                                   QString(text).replace(QLatin1Char('\n'), QStringLiteral(" / ")).left(160)));
        return button(DialogReply::mrOk);
    }
    // Any other kind of dialog is cancelled.
    Log(QStringLiteral("asked \"%1\" (%2), not expected: Cancel").arg(caption, kind));
    return button(DialogReply::mrCancel);
}

bool SoakDriver::Settle(int timeoutMs)
{
    // Whatever was in flight is answered once the window has settled.
    const auto clearFlight = qScopeGuard([this] { m_f5InFlight.clear(); });
    // Held bytes would keep the window from settling, so the hold is released first.
    if (m_proxy->Holding())
        m_proxy->Hold(false);
    qint64 downSince = -1;
    qint64 nudged = 0;
    int calm = 0;
    SoakView v;
    const bool done = Pump(
        [&] {
            if (!m_windowAlive)
                return true;
            v = State();
            if (!v.ok)
                return false;
            if (!v.connected) {
                calm = 0;
                if (downSince < 0)
                    downSince = Now();
                // Reconnection waits 1, 2, 4 ... seconds on the window's clock: move it on.
                if (Now() - downSince > 2500 && Now() - nudged > 1000) {
                    Request({{QStringLiteral("op"), QStringLiteral("clock")}, {QStringLiteral("advanceMs"), 5000}});
                    nudged = Now();
                }
                return false;
            }
            downSince = -1;
            // Three settled samples in a row with nothing held in the proxy are needed; any
            // unsettled sample starts the count again.
            calm = v.settled && m_proxy->BytesHeld() == 0 ? calm + 1 : 0;
            return calm >= 3;
        },
        timeoutMs);
    if (!done)
        Fail(QStringLiteral("the window did not settle within %1 s: %2").arg(timeoutMs / 1000).arg(v.summary));
    // A window that died also ends the pump, so the result requires it still alive.
    return done && m_windowAlive;
}

// ---------------------------------------------------------------- setup

bool SoakDriver::Setup()
{
    RealServer::Session wizard;
    // A wizard session on the server itself, not through the proxy, does all the setting up.
    if (!wizard.Connect(RealServer::Port()) || !wizard.Login()) {
        Fail(QStringLiteral("no wizard login on ") + m_opt.address);
        return false;
    }
    QList<QByteArray> commands{";$login.last_lag_sample = time()", ";$login:sample_lag()"};
    // Two more wizards: Carol the colleague, Audra who reads the server for the oracle.
    // A server the soak ran on before has them already (and @make-player would ask).
    const QList<QByteArray> players{"Carol", "Audra"};
    for (const QByteArray& name : players) {
        // A reply containing "=> 1" means the player exists; only missing players are made.
        const std::optional<QStringList> there = wizard.Converse({";valid($string_utils:match_player(\"" + name + "\"))"});
        if (!there || !there->contains(QStringLiteral("=> 1")))
            commands << "@make-player " + name + ' ' + name.toLower() + "@example.com";
    }
    commands << "@create $thing named Soakery";
    const std::optional<QStringList> made = wizard.Converse(commands);
    if (!made) {
        Fail(QStringLiteral("no reply to the setup's commands"));
        return false;
    }
    // The new object's number is taken from the @create reply; with no such line the object is
    // empty and Setup fails.
    static const QRegularExpression number(QStringLiteral("^You now have Soakery with object number (#\\d+) "));
    for (const QString& l : *made) {
        if (const QRegularExpressionMatch m = number.match(l); m.hasMatch())
            m_object = m.captured(1);
    }
    if (m_object.isEmpty()) {
        Fail(QStringLiteral("Soakery was not made: ") + made->join(QStringLiteral(" / ")));
        return false;
    }
    // @make-player sets a password of its own, possibly after a pause of its task:
    // the soak's is set after it, and tried.
    const auto loginWorks = [&](const QByteArray& name) {
        // A fresh session tries the password "secret" and quits only when the login succeeded.
        RealServer::Session s;
        if (!s.Connect(RealServer::Port()))
            return false;
        const std::optional<QStringList> r = s.Converse({"connect " + name + " secret"});
        const bool in = r && r->contains(QStringLiteral("*** Connected ***"));
        if (in)
            s.Quit();
        return in;
    };
    for (const QByteArray& name : players) {
        bool in = false;
        // Up to five tries each: parent, programmer and wizard bits and the password are set, and
        // the login is then tried from a new connection.
        for (int attempt = 0; attempt < 5 && !in; ++attempt) {
            const std::optional<QStringList> r = wizard.Converse(
                {";;c = $string_utils:match_player(\"" + name
                 + "\"); chparent(c, $prog); c.programmer = 1; c.wizard = 1; c.password = crypt(\"secret\"); return c.wizard;"});
            in = r && r->contains(QStringLiteral("=> 1")) && loginWorks(name);
        }
        if (!in) {
            Fail(QStringLiteral("%1 could not be made a wizard who logs in").arg(QString::fromLatin1(name)));
            return false;
        }
    }
    QList<QByteArray> program;
    for (const OriginalVerb& v : OriginalVerbs()) {
        const QByteArray name = QByteArray(v.names);
        program << "@verb " + m_object.toLatin1() + ':' + name + " this none this";
        // @program takes the name up to the star: "de*lta" is programmed as "de"; a name without a
        // star is used whole.
        program << "@program " + m_object.toLatin1() + ':' + name.left(name.indexOf('*') < 0 ? name.size() : name.indexOf('*'));
        for (const QString& l : v.code)
            program << l.toLatin1();
        program << ".";
    }
    QStringList notes;
    for (const QString& n : kOriginalNotes)
        notes << MooString(n);
    // The property holds the quoted notes as a MOO list, with "rc" permissions under the player.
    program << ";add_property(" + m_object.toLatin1() + ", \"" + m_propertyName.toLatin1() + "\", {"
            + notes.join(QStringLiteral(", ")).toLatin1() + "}, {player, \"rc\"})";
    const std::optional<QStringList> programmed = wizard.Converse(program);
    // Exactly one "Verb programmed." per verb is required; any other count fails setup.
    if (!programmed || programmed->count(QStringLiteral("Verb programmed.")) != OriginalVerbs().size()) {
        Fail(QStringLiteral("the soak's verbs were not programmed: ") + (programmed ? programmed->join(QStringLiteral(" / ")) : QString()));
        return false;
    }
    wizard.Quit();

    // Both sessions stay logged in for the whole run: one makes the colleague's edits, the other
    // reads the server for the checks.
    m_carol = std::make_unique<RealServer::Session>();
    m_audra = std::make_unique<RealServer::Session>();
    if (!m_carol->Connect(RealServer::Port()) || !m_carol->Converse({"connect Carol secret"})
        || !m_audra->Connect(RealServer::Port()) || !m_audra->Converse({"connect Audra secret"})) {
        Fail(QStringLiteral("the colleague or the reader could not log in"));
        return false;
    }
    // The originals as the server renders them are the lines nobody typed.
    Observation o;
    // Lines read back from the server are registered as known, so the oracle does not count the
    // starting code as typed by anyone.
    if (!ReadServer(o))
        return false;
    for (const ServerVerb& v : o.verbs)
        m_oracle.KnownLines(v.code);
    m_oracle.KnownPropertyValues(o.property);
    Log(QStringLiteral("made %1 (Soakery) with %2 verbs; Carol and Audra are wizards").arg(m_object).arg(o.verbs.size()));

    // The window's data folder: the server behind the proxy, the login, reconnection on.
    m_proxy = std::make_unique<LinkProxy>(RealServer::Port());
    if (!m_proxy->Listen()) {
        Fail(QStringLiteral("the proxy could not listen"));
        return false;
    }
    QDir().mkpath(m_opt.workDir + QStringLiteral("/data/Tarnwick"));
    // The same data folder goes into the child's environment in StartWindow; it is set here before
    // the login is protected and the settings file written.
    qputenv("XDG_DATA_HOME", (m_opt.workDir + QStringLiteral("/data")).toLocal8Bit());
    const QString login = LoginProtect::Protect(QStringLiteral("connect Wizard"), LoginProtect::KeyFilePath());
    QFile ini(m_opt.workDir + QStringLiteral("/data/Tarnwick/tarnwick.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Fail(QStringLiteral("cannot write ") + ini.fileName());
        return false;
    }
    // The window's settings point at the proxy's port, carry the protected login and turn
    // reconnection on.
    ini.write(QStringLiteral("[Connection]\nServer=127.0.0.1:%1\nLoginProtected=%2\nReconnect=1\n")
                  .arg(m_proxy->Port())
                  .arg(login)
                  .toUtf8());
    ini.close();
    Log(QStringLiteral("the window connects to the proxy at 127.0.0.1:%1, which forwards to %2").arg(m_proxy->Port()).arg(m_opt.address));
    return true;
}

bool SoakDriver::ReadServer(Observation& o)
{
    o.object = m_object;
    o.propertyName = m_propertyName;
    // Takes the first reply line that parses as a MOO value; nullopt when none does or no reply
    // came.
    const auto value = [&](const QString& expr) -> std::optional<MooValue> {
        const std::optional<QStringList> reply = Eval(*m_audra, expr);
        if (!reply)
            return std::nullopt;
        for (const QString& l : *reply) {
            if (const std::optional<MooValue> v = ReadEvalReply(l))
                return v;
        }
        return std::nullopt;
    };
    const std::optional<MooValue> names = value(QStringLiteral(";verbs(%1)").arg(m_object));
    if (!names || !names->IsList()) {
        Fail(QStringLiteral("the server's verbs could not be read"));
        return false;
    }
    m_verbNames = StringsOf(*names);
    for (int i = 0; i < m_verbNames.size(); ++i) {
        // MOO lists start at 1, so the i-th name's code is verb_code(obj, i + 1); names and code
        // are paired by position.
        const std::optional<MooValue> code = value(QStringLiteral(";verb_code(%1, %2)").arg(m_object).arg(i + 1));
        if (!code || !code->IsList()) {
            Fail(QStringLiteral("the code of %1:%2 could not be read").arg(m_object, m_verbNames.at(i)));
            return false;
        }
        o.verbs << ServerVerb{m_verbNames.at(i), StringsOf(*code)};
    }
    const std::optional<MooValue> notes = value(QStringLiteral(";%1.%2").arg(m_object, m_propertyName));
    if (!notes || !notes->IsList()) {
        Fail(QStringLiteral("the property could not be read"));
        return false;
    }
    o.property = StringsOf(*notes);
    return true;
}

QSet<QString> SoakDriver::ReadHistory()
{
    QSet<QString> lines;
    const QJsonObject r = Request({{QStringLiteral("op"), QStringLiteral("flushHistory")}});
    const QString dir = r.value(QStringLiteral("dir")).toString();
    // No folder, or one without a git repository, yields an empty set.
    if (dir.isEmpty() || !QDir(dir + QStringLiteral("/.git")).exists())
        return lines;
    QProcess git;
    git.setWorkingDirectory(dir);
    git.start(QStringLiteral("git"), {QStringLiteral("log"), QStringLiteral("-p"), QStringLiteral("--all"),
                                      QStringLiteral("--no-color"), QStringLiteral("--format=commit %H")});
    if (!git.waitForFinished(60000)) {
        Fail(QStringLiteral("git log did not finish in ") + dir);
        return lines;
    }
    // A line in any version was added by some commit.
    for (const QString& l : QString::fromUtf8(git.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Every '+' line of every patch, except the "+++" file headers, is a line some commit
        // added; its text without the '+' goes into the set.
        if (l.startsWith(QLatin1Char('+')) && !l.startsWith(QLatin1String("+++")))
            lines.insert(l.mid(1));
    }
    return lines;
}

// ---------------------------------------------------------------- the window's process

bool SoakDriver::StartWindow()
{
    // The window count names each window's log file, window-N.log.
    ++m_windows;
    m_hello = false;
    m_expectExit = false;
    // The control server is made once and serves every later window; its name joins the driver's
    // pid and seed, and a stale socket of that name is removed first.
    if (!m_control) {
        m_control = std::make_unique<QLocalServer>();
        const QString name = QStringLiteral("tarnwick-soak-%1-%2").arg(QCoreApplication::applicationPid()).arg(m_opt.seed);
        QLocalServer::removeServer(name);
        if (!m_control->listen(name)) {
            Fail(QStringLiteral("no control socket: ") + m_control->errorString());
            return false;
        }
    }
    if (m_link) {
        // deleteLater, since this may run inside the old link's own signal handling.
        m_link->deleteLater();
        m_link = nullptr;
    }
    // Replies and dialogs of the previous window would otherwise be answered to the new one.
    m_replies.clear();
    m_dialogs.clear();
    auto* p = new QProcess;
    m_window = p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_opt.workDir + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setStandardOutputFile(m_opt.workDir + QStringLiteral("/window-%1.log").arg(m_windows));
    p->setStandardErrorFile(m_opt.workDir + QStringLiteral("/window-%1.log").arg(m_windows), QIODevice::Append);
    // The window never outlives the soak.
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The check against m_window ignores a late finished signal from a window already replaced.
    QObject::connect(p, &QProcess::finished, p, [this, p](int code, QProcess::ExitStatus status) {
        if (p == m_window)
            WindowFinished(code, status == QProcess::CrashExit);
    });
    p->start(m_opt.self, {QStringLiteral("--window"), QStringLiteral("--control=") + m_control->serverName()});
    if (!p->waitForStarted(10000)) {
        Fail(QStringLiteral("the window's process did not start"));
        return false;
    }
    m_windowAlive = true;
    // The window must connect to the control socket within 30 s, then say hello, then reach the
    // server; each wait also ends when it dies.
    if (!Pump([&] { return m_control->hasPendingConnections() || !m_windowAlive; }, 30000) || !m_windowAlive) {
        Fail(QStringLiteral("the window never reached the control socket"));
        return false;
    }
    m_link = new ControlLink(m_control->nextPendingConnection());
    m_link->OnMessage([this](const QJsonObject& m) {
        // Dialogs are queued for ServeDialogs, a hello marks the start, and anything with an id is
        // a reply awaited by Request.
        if (m.contains(QStringLiteral("dialog")))
            m_dialogs.push_back(m);
        else if (m.contains(QStringLiteral("hello")))
            m_hello = true;
        else if (m.contains(QStringLiteral("id")))
            m_replies.insert(m.value(QStringLiteral("id")).toInt(), m);
    });
    if (!Pump([&] { return m_hello || !m_windowAlive; }, 30000) || !m_windowAlive) {
        Fail(QStringLiteral("the window did not say hello"));
        return false;
    }
    Log(QStringLiteral("window %1 started (pid %2)").arg(m_windows).arg(p->processId()));
    // It connects by itself about a second after start.
    if (!Pump([&] { return State().connected || !m_windowAlive; }, 30000)) {
        Fail(QStringLiteral("the new window did not connect"));
        return false;
    }
    return Settle();
}

void SoakDriver::WindowFinished(int code, bool crashed)
{
    // Every end clears m_windowAlive; only an end nobody asked for is counted as a crash and
    // failed.
    m_windowAlive = false;
    if (m_expectExit)
        return;
    ++m_crashes;
    QFile log(m_opt.workDir + QStringLiteral("/window-%1.log").arg(m_windows));
    QString tail;
    // The last 1500 characters of the window's log go into the failure text.
    if (log.open(QIODevice::ReadOnly))
        tail = QString::fromUtf8(log.readAll()).right(1500);
    Fail(QStringLiteral("the window's process ended unasked (%1 %2); its output ends:\n%3")
             .arg(crashed ? QStringLiteral("crashed, signal/status") : QStringLiteral("exit code"))
             .arg(code)
             .arg(tail));
}

bool SoakDriver::StopWindowAtEnd()
{
    if (!m_windowAlive)
        return true;
    // Set before the close request, so the window's exit is not taken for a crash.
    m_expectExit = true;
    // The last question gets OK: the session is kept either way.
    const QJsonObject r = Request({{QStringLiteral("op"), QStringLiteral("close")}});
    if (!r.value(QStringLiteral("closed")).toBool()) {
        Log(QStringLiteral("the window stayed open at the end; killed"));
        m_window->kill();
    }
    Pump([&] { return !m_windowAlive; }, 30000);
    // Only a normal exit with a nonzero code after the window agreed to close is a failure; a
    // killed window is not judged by its code.
    if (m_window->exitStatus() == QProcess::NormalExit && m_window->exitCode() != 0 && r.value(QStringLiteral("closed")).toBool())
        Fail(QStringLiteral("the window closed with exit code %1").arg(m_window->exitCode()));
    return !m_windowAlive;
}

// ---------------------------------------------------------------- the checks

void SoakDriver::TrackTabs(const SoakView& v, const QHash<QString, int>& colleagueBefore)
{
    // m_inStep maps a tab's caption to the colleague's edit count for its verb when the tab was
    // last in step; a new tab takes the count from before the action, and tabs now gone are
    // erased.
    QSet<QString> seen;
    for (const SoakTab& t : v.tabs) {
        seen.insert(t.caption);
        if (m_inStep.contains(t.caption))
            continue;
        const QString names = t.property.isEmpty() ? NamesOf(t.verb) : QString();
        m_inStep.insert(t.caption, colleagueBefore.value(names));
    }
    for (auto it = m_inStep.begin(); it != m_inStep.end();) {
        if (seen.contains(it.key()))
            ++it;
        else
            it = m_inStep.erase(it);
    }
}

bool SoakDriver::CheckNow(const QString& when)
{
    ++m_checks;
    // A dead window is started again first, since the check needs its tabs.
    if (!m_windowAlive && !StartWindow())
        return false;
    Settle();
    Observation o;
    if (!ReadServer(o))
        return false;
    o.historyLines = ReadHistory();
    const SoakView v = State();
    if (!v.ok)
        return false;
    for (const SoakTab& t : v.tabs)
        o.tabs << TabView{t.caption, t.kind, t.modified, t.property, t.edit, t.lines};
    // The predicate tells the oracle when a tab may be behind the server: more than one tab of the
    // verb, a tab brought back behind after a kill, or colleague edits since the tab was last in
    // step.
    const Verdict verdict = m_oracle.Check(o, [&](const QString& caption, const QString& names) {
        // A local edit opens a verb under the word typed (#99:del for de*lta)
        // beside the tab of its whole name; F5 from one leaves the other behind
        // the server, and the check before F5 guards it.
        int tabsOfVerb = 0;
        for (const SoakTab& t : v.tabs)
            if (t.obj == m_object && t.property.isEmpty() && SoakOracle::VerbMatches(names, t.verb))
                ++tabsOfVerb;
        return tabsOfVerb > 1 || m_behindAfterKill.contains(caption)
            || (!names.isEmpty() && m_colleagueEdits.value(names) > m_inStep.value(caption, 0));
    });
    // A tab in step with the server again is judged as any other.
    for (const SoakTab& t : v.tabs) {
        // A tab brought back behind after a kill leaves m_behindAfterKill once its unmodified text
        // equals the server's, rebuilt as header, trimmed code and a final ".".
        if (t.modified || !m_behindAfterKill.contains(t.caption))
            continue;
        QStringList mine;
        for (const QString& l : t.lines)
            mine << l.trimmed();
        while (!mine.isEmpty() && mine.last().isEmpty())
            mine.removeLast();
        QStringList server;
        if (!t.property.isEmpty()) {
            for (const QString& l : o.property)
                server << l.trimmed();
        } else {
            for (const ServerVerb& sv : o.verbs)
                if (t.obj == m_object && SoakOracle::VerbMatches(sv.names, t.verb)) {
                    server << QStringLiteral("@program ") + t.obj + QLatin1Char(':') + t.verb;
                    for (const QString& l : sv.code)
                        server << l.trimmed();
                    server << QStringLiteral(".");
                }
        }
        if (mine == server)
            m_behindAfterKill.remove(t.caption);
    }
    // Tabs in step now are the new reference for staleness.
    for (const SoakTab& t : v.tabs) {
        // An unmodified verb tab whose code between header and "." equals the server's takes the
        // colleague's current count, the baseline later colleague edits are measured against.
        if (t.modified || !t.property.isEmpty() || t.obj != m_object)
            continue;
        for (const ServerVerb& sv : o.verbs) {
            if (SoakOracle::VerbMatches(sv.names, t.verb)) {
                QStringList code;
                bool in = false;
                for (const QString& l : t.lines) {
                    if (l.startsWith(QLatin1String("@program "))) {
                        in = true;
                        continue;
                    }
                    if (in && l == QLatin1String("."))
                        break;
                    if (in)
                        code << l.trimmed();
                }
                QStringList server;
                for (const QString& l : sv.code)
                    server << l.trimmed();
                if (code == server)
                    m_inStep.insert(t.caption, m_colleagueEdits.value(sv.names));
                break;
            }
        }
    }
    // The login before anything else, on every connection.
    const QStringList first = m_proxy->FirstLines();
    // Every connection through the proxy must begin with the login; each offending start is failed
    // once, kept in m_reported.
    int wrongStart = 0;
    for (int i = 0; i < first.size(); ++i) {
        if (first.at(i) != QLatin1String("connect Wizard")) {
            ++wrongStart;
            const QString what = QStringLiteral("connection %1 through the proxy began with \"%2\", not the login")
                                     .arg(i + 1)
                                     .arg(first.at(i).left(120));
            if (!m_reported.contains(what)) {
                m_reported.insert(what);
                Fail(QStringLiteral("WRONG START ") + what);
            }
        }
    }
    QMap<QString, int> explained; // by reason
    for (const QString& l : verdict.explained)
        if (!m_reported.contains(l)) {
            m_reported.insert(l);
            // Lines explained by the oracle are counted by the reason after ": gone by " and
            // logged as totals.
            ++explained[l.section(QStringLiteral(": gone by "), 1)];
        }
    for (auto it = explained.cbegin(); it != explained.cend(); ++it)
        Log(QStringLiteral("%1 typed lines gone by %2").arg(it.value()).arg(it.key()));
    // Each fault is reported once, at the check that found it.
    const auto report = [&](const QString& what, const QStringList& lines) {
        for (const QString& l : lines) {
            // The key is the text before " (line ", so the same fault found a line further down is
            // not failed twice.
            const QString key = l.section(QStringLiteral(" (line "), 0, 0); // the same fault a line further down
            if (!m_reported.contains(key)) {
                m_reported.insert(key);
                Fail(what + l);
            }
        }
    };
    // Lost lines of one tab (a paste) are one fault: the first stands for the rest.
    QMap<QString, QStringList> lostBy;
    QStringList lostOrder;
    for (int i = 0; i < verdict.lost.size(); ++i) {
        const TypedLine& t = verdict.lostLines.at(i);
        // Lost lines are grouped by where they were typed, with the colleague's lines apart; one
        // failure per group names its first line and how many more it stands for.
        const QString key = (t.colleague ? QStringLiteral("colleague ") : QString()) + t.where;
        if (!m_reported.contains(verdict.lost.at(i))) {
            if (!lostBy.contains(key))
                lostOrder << key;
            lostBy[key] << verdict.lost.at(i);
        }
    }
    for (const QString& key : lostOrder) {
        const QStringList& lines = lostBy.value(key);
        for (const QString& l : lines)
            m_reported.insert(l);
        Fail(QStringLiteral("LOST ") + lines.first()
             + (lines.size() > 1 ? QStringLiteral(" (and %1 more lines of %2)").arg(lines.size() - 1).arg(key) : QString()));
    }
    report(QStringLiteral("CORRUPT "), verdict.corrupt);
    report(QStringLiteral("UNMARKED "), verdict.unmarked);
    // These counts are from this check alone and are what Report shows as the last check.
    m_lost = int(verdict.lost.size());
    m_corrupt = int(verdict.corrupt.size());
    m_unmarked = int(verdict.unmarked.size());
    m_wrongStarts = wrongStart;
    Log(QStringLiteral("check %1 (%2): %3 lines typed, %4 by the colleague; %5 tabs; %6 lost, %7 corrupt, %8 unmarked tabs off the server")
            .arg(m_checks)
            .arg(when)
            .arg(m_oracle.UserLines())
            .arg(m_oracle.ColleagueLines())
            .arg(v.tabs.size())
            .arg(verdict.lost.size())
            .arg(verdict.corrupt.size())
            .arg(verdict.unmarked.size()));
    // A line found lost stays lost: it is reported once and not again.
    return verdict.Ok();
}

// ---------------------------------------------------------------- the actions

void SoakDriver::OpenNewTab(bool wait)
{
    const QString names = PickOf(m_verbNames);
    const QString ref = m_object + QLatin1Char(':') + UserNameFor(names);
    Log(QStringLiteral("Ctrl+N, %1").arg(ref));
    // The answer is queued before the key, so the "New Tab" prompt finds it when it comes.
    AnswerInput(QStringLiteral("New Tab"), ref);
    Key(Qt::Key_N, Qt::ControlModifier);
    if (wait)
        Settle();
}

void SoakDriver::GetVerbs()
{
    Log(QStringLiteral("Ctrl+Shift+V, %1").arg(m_object));
    AnswerInput(QStringLiteral("Verbs"), m_object);
    Key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    Settle();
}

void SoakDriver::OpenFromVerbList()
{
    SoakView v = State();
    QList<QStringList> rows;
    // Rows whose first column is the soak's object; the third column is the verb name handed to
    // dclickVerb.
    for (const QStringList& r : v.verbRows)
        if (r.value(0) == m_object)
            rows << r;
    if (rows.isEmpty()) {
        GetVerbs();
        v = State();
        for (const QStringList& r : v.verbRows)
            if (r.value(0) == m_object)
                rows << r;
    }
    if (rows.isEmpty()) {
        Log(QStringLiteral("the verb list has no rows of %1").arg(m_object));
        return;
    }
    const QStringList row = PickOf(rows);
    Log(QStringLiteral("the Verbs page, double-click on %1:%2").arg(row.value(0), row.value(2)));
    Request({{QStringLiteral("op"), QStringLiteral("clickTab")}, {QStringLiteral("index"), 1}});
    Request({{QStringLiteral("op"), QStringLiteral("dclickVerb")}, {QStringLiteral("obj"), row.value(0)}, {QStringLiteral("verb"), row.value(2)}});
    Settle();
}

void SoakDriver::TypeLine(bool atCaret)
{
    const QList<SoakTab> tabs = CodeTabs(State());
    // With no code tab to type into, a new tab is opened instead.
    if (tabs.isEmpty()) {
        OpenNewTab();
        return;
    }
    const SoakTab tab = PickOf(tabs);
    FocusTab(tab);
    const QString token = NextToken(false);
    // Now and then a character the server drops (it keeps printable ASCII only).
    const QString extra = Chance(0.04) ? QStringLiteral(" caf\u00e9") : QString();
    // A verb line is a MOO string statement such as "soak-7-3"; in quotes and ending in ';', a
    // property line is plain text ending in " note".
    const QString text = tab.property.isEmpty() ? QStringLiteral("\"%1%2\";").arg(token, extra) : token + extra + QStringLiteral(" note");
    if (atCaret) {
        Log(QStringLiteral("types %1 at the caret of %2").arg(text, tab.caption));
    } else {
        int header = -1;
        int dot = int(tab.lines.size());
        for (int i = 0; i < tab.lines.size(); ++i) {
            if (header < 0 && tab.lines.at(i).startsWith(QLatin1String("@program ")))
                header = i;
            else if (header >= 0 && tab.lines.at(i) == QLatin1String(".")) {
                dot = i;
                break;
            }
        }
        // For a verb the line is drawn from just after the header up to the "." line's index:
        // header at 0 and "." at 4 give 1 to 4. A property tab draws from 0 to its line count.
        const int line = tab.property.isEmpty() ? Between(header + 1, dot) : Between(0, int(tab.lines.size()));
        Log(QStringLiteral("types %1 into %2 before line %3 (Ctrl+G)").arg(text, tab.caption).arg(line));
        AnswerInput(QStringLiteral("Goto Line"), QString::number(line));
        Key(Qt::Key_G, Qt::ControlModifier);
    }
    const QString landed = TypeLineKeys(text, QStringLiteral("editor"), atCaret);
    if (!landed.isEmpty() && landed != tab.caption)
        Log(QStringLiteral("note: the line went into %1, the tab in front by then").arg(landed));
    // The oracle records the tab the window reports the line went into, falling back to the tab
    // picked.
    m_oracle.Typed({token, text, false, landed.isEmpty() ? tab.caption : landed, Now(), m_action});
    ++m_counts[QStringLiteral("lines typed")];
}

void SoakDriver::Paste()
{
    // Verbs stay below a few thousand lines: an hour of pastes would grow them without end.
    QList<SoakTab> tabs;
    // Only verb tabs under 1500 lines take pastes.
    for (const SoakTab& t : CodeTabs(State(), false))
        if (t.lines.size() < 1500)
            tabs << t;
    if (tabs.isEmpty()) {
        TypeLine();
        return;
    }
    const SoakTab tab = PickOf(tabs);
    FocusTab(tab);
    // Fifteen pastes in a hundred are large, 200 to 600 lines; the rest are 5 to 60.
    const int count = Chance(0.15) ? Between(200, 600) : Between(5, 60);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const QString token = NextToken(false);
        lines << QStringLiteral("\"%1\";").arg(token);
        // Every pasted line is registered with the oracle before it is sent.
        m_oracle.Typed({token, lines.last(), false, tab.caption, Now(), m_action});
    }
    int header = 0;
    for (int i = 0; i < tab.lines.size(); ++i) {
        if (tab.lines.at(i).startsWith(QLatin1String("@program "))) {
            header = i;
            break;
        }
    }
    const int at = header + 1;
    Log(QStringLiteral("pastes %1 lines (%2 to %3) into %4 before line %5").arg(count).arg(lines.first(), lines.last(), tab.caption).arg(at));
    AnswerInput(QStringLiteral("Goto Line"), QString::number(at));
    Key(Qt::Key_G, Qt::ControlModifier);
    Request({{QStringLiteral("op"), QStringLiteral("paste")}, {QStringLiteral("text"), lines.join(QLatin1Char('\n')) + QLatin1Char('\n')},
             {QStringLiteral("to"), QStringLiteral("editor")}});
    m_counts[QStringLiteral("lines pasted")] += count;
}

void SoakDriver::Compile(bool wait)
{
    const SoakView v = State();
    QList<SoakTab> tabs = CodeTabs(v);
    if (tabs.isEmpty()) {
        OpenNewTab();
        return;
    }
    QList<SoakTab> marked;
    for (const SoakTab& t : tabs)
        if (t.modified)
            marked << t;
    // When any tab is modified, 85 picks in a hundred take one of them.
    const SoakTab tab = !marked.isEmpty() && Chance(0.85) ? PickOf(marked) : PickOf(tabs);
    FocusTab(tab);
    // The colleague got there first: F5 must notice.
    if (tab.property.isEmpty() && Chance(0.3)) {
        Log(QStringLiteral("before F5 on %1, the colleague changes the verb").arg(tab.caption));
        ColleagueChanges(NamesOf(tab.verb));
    }
    Log(QStringLiteral("F5 on %1%2").arg(tab.caption, tab.modified ? QStringLiteral(" (marked)") : QString()));
    m_lastError.clear();
    Key(Qt::Key_F5);
    // Marks the verb whose upload is pending; ColleagueChanges records a change to it as lost to
    // the race, and Settle clears the mark.
    if (tab.property.isEmpty())
        m_f5InFlight = NamesOf(tab.verb);
    ++m_counts[QStringLiteral("F5")];
    if (!wait)
        return;
    // In six waited F5s out of a hundred the link is cut at once, while the upload and its verdict
    // are in flight.
    if (Chance(0.06)) {
        Log(QStringLiteral("the link is cut right after F5"));
        ++m_counts[QStringLiteral("connections cut")];
        m_proxy->Cut();
    }
    Settle();
    // The program made that tab; it must still be able to save it.
    if (tab.restored && !m_lastError.isEmpty()) {
        const QString what = QStringLiteral("F5 on the property's tab %1, brought back by the session, is refused: \"%2\"")
                                 .arg(tab.caption, m_lastError);
        if (!m_reported.contains(what)) {
            m_reported.insert(what);
            Fail(QStringLiteral("REFUSED ") + what);
        }
    }
}

void SoakDriver::ColleagueChanges(const QString& given)
{
    // An empty argument picks a random verb; with no verbs known the colleague does nothing.
    const QString names = given.isEmpty() ? PickOf(m_verbNames) : given;
    if (names.isEmpty())
        return;
    const QString token = NextToken(true);
    const QString text = QStringLiteral("\"%1\";").arg(token);
    // The first name without its star: "de*lta" becomes "delta".
    const QString verb = names.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('*'));
    const int at = Between(0, 8);
    const QString expr = QStringLiteral(";;o = %1; v = %2; c = verb_code(o, v); p = min(%3, length(c)); "
                                        "c = {@c[1..p], %4, @c[p + 1..$]}; return set_verb_code(o, v, c);")
                             .arg(m_object, MooString(verb))
                             .arg(at)
                             .arg(MooString(text));
    const std::optional<QStringList> reply = Eval(*m_carol, expr);
    // The reply must contain "=> {}", the empty list set_verb_code returns when the code compiled;
    // anything else is logged and no line is recorded.
    if (!reply || !reply->contains(QStringLiteral("=> {}"))) {
        Log(QStringLiteral("the colleague could not change %1: %2").arg(names, reply ? reply->join(QStringLiteral(" / ")) : QStringLiteral("no reply")));
        return;
    }
    m_oracle.Typed({token, text, true, m_object + QLatin1Char(':') + names, Now(), m_action});
    // F5 of this verb is between its look at the server's copy and its
    // verdict: "@program" is no conditional upload, so a change landing after
    // the server answered the look is overwritten. Counted, not hidden.
    if (!m_f5InFlight.isEmpty() && m_f5InFlight == names) {
        m_oracle.Discarded({m_action, QStringLiteral("the colleague's change between the look at the server's copy and the upload"),
                            {token}, true});
        ++m_counts[QStringLiteral("colleague lines during an F5 of their verb")];
    }
    // m_colleagueEdits counts the colleague's changes per verb; CheckNow compares it with m_inStep
    // to decide staleness.
    ++m_colleagueEdits[names];
    ++m_counts[QStringLiteral("colleague lines")];
    Log(QStringLiteral("the colleague puts %1 into %2:%3 after line %4").arg(text, m_object, names).arg(at));
}

void SoakDriver::SwitchTab()
{
    // Values 0 to 3 choose a key from ways; 4 clicks a random tab instead.
    const int how = Between(0, 4);
    struct Way {
        int key;
        int mods;
        const char* name;
    };
    static const Way ways[] = {
        {Qt::Key_Tab, Qt::ControlModifier, "Ctrl+Tab"},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Tab"},
        {Qt::Key_PageDown, Qt::ControlModifier, "Ctrl+PgDn"},
        {Qt::Key_PageUp, Qt::ControlModifier, "Ctrl+PgUp"},
    };
    if (how == 4) {
        const SoakView v = State();
        if (v.tabs.isEmpty())
            return;
        const SoakTab t = PickOf(v.tabs);
        Log(QStringLiteral("clicks the tab %1").arg(t.caption));
        FocusTab(t);
        return;
    }
    Log(QString::fromLatin1(ways[how].name));
    Key(ways[how].key, ways[how].mods);
}

void SoakDriver::CloseTab()
{
    const SoakView v = State();
    QList<SoakTab> tabs = CodeTabs(v);
    if (tabs.isEmpty())
        return;
    const SoakTab tab = PickOf(tabs);
    FocusTab(tab);
    // Kept for Answer, which records these tokens as discarded if the user agrees to delete the
    // modified tab; the dialog is served and the set cleared before settling.
    m_closingTokens = TokensOf({tab});
    Log(QStringLiteral("Ctrl+W on %1%2").arg(tab.caption, tab.modified ? QStringLiteral(" (marked)") : QString()));
    Key(Qt::Key_W, Qt::ControlModifier);
    ServeDialogs();
    m_closingTokens.clear();
    Settle();
}

void SoakDriver::Refresh()
{
    const QList<SoakTab> tabs = CodeTabs(State(), false);
    if (tabs.isEmpty())
        return;
    const SoakTab tab = PickOf(tabs);
    FocusTab(tab);
    Log(QStringLiteral("Ctrl+R on %1%2").arg(tab.caption, tab.modified ? QStringLiteral(" (marked)") : QString()));
    // Refresh replaces the tab's edits by the server's code: the user's choice.
    m_oracle.Discarded({m_action, QStringLiteral("Ctrl+R, which replaces the tab's text"), TokensOf({tab})});
    Key(Qt::Key_R, Qt::ControlModifier);
    Settle();
}

void SoakDriver::Dump()
{
    const bool cancel = Chance(0.1);
    Log(QStringLiteral("Ctrl+Shift+D, %1").arg(cancel ? QStringLiteral("then Cancel") : m_object));
    // One dump in ten is cancelled: the null QString queued makes Answer press Cancel.
    AnswerInput(QStringLiteral("Dump"), cancel ? QString() : m_object);
    Key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ServeDialogs();
    // A dump replaces only tabs the user agrees to, asked when it has come.
    // A question not asked leaves its answer unused.
    m_inputs.remove(QStringLiteral("Dump"));
    Settle();
}

void SoakDriver::NewVerb()
{
    // Each new verb gets a fresh name, soaknew1, soaknew2 and so on; the line naming it is
    // registered as known, so the oracle does not count it as typed.
    const QString name = QStringLiteral("soaknew%1").arg(++m_newVerbs);
    const QString definition = QStringLiteral("%1:%2 this none this").arg(m_object, name);
    Log(QStringLiteral("Project > New Verb (Alt+P, N): %1").arg(definition));
    AnswerInput(QStringLiteral("Verb"), definition);
    m_oracle.KnownLines({QStringLiteral("\"%1:%2\";").arg(m_object, name)});
    const QJsonObject r = Request({{QStringLiteral("op"), QStringLiteral("menu")}, {QStringLiteral("menuKey"), int(Qt::Key_P)},
                                   {QStringLiteral("entryKey"), int(Qt::Key_N)}});
    if (!r.value(QStringLiteral("ok")).toBool())
        Log(QStringLiteral("note: Alt+P, N did not reach New Verb: %1").arg(r.value(QStringLiteral("error")).toString()));
    // An answer the prompt did not take is dropped, so no later prompt of that caption gets it.
    m_inputs.remove(QStringLiteral("Verb"));
    // The tab opens once the server has been quiet for two seconds.
    SoakTab tab;
    const bool opened = Pump(
        [&] {
            for (const SoakTab& t : State().tabs)
                if (t.obj == m_object && t.verb == name) {
                    tab = t;
                    return true;
                }
            return false;
        },
        20000);
    Settle();
    Observation o;
    // Reads the server again so m_verbNames includes the new verb for later picks.
    ReadServer(o); // the new verb joins the names the soak picks from
    if (!opened) {
        Log(QStringLiteral("no tab opened for %1:%2").arg(m_object, name));
        return;
    }
    // The caret is where the code starts: type there at once, as a user would.
    const SoakView v = State();
    for (const SoakTab& t : v.tabs)
        if (t.caption == tab.caption && !t.current)
            Log(QStringLiteral("note: the new verb's tab %1 is not in front (%2 has the keyboard)").arg(t.caption, v.focus));
    const QString token = NextToken(false);
    const QString text = QStringLiteral("\"%1\";").arg(token);
    Log(QStringLiteral("types %1 at once, where the caret is").arg(text));
    TypeLineKeys(text, QStringLiteral("focus"), true);
    m_oracle.Typed({token, text, false, tab.caption, Now(), m_action});
    ++m_counts[QStringLiteral("lines typed")];
}

void SoakDriver::SetProperty()
{
    Log(QStringLiteral("Ctrl+Shift+O, %1 in the Objects page").arg(m_object));
    Key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    Keys(m_object, QStringLiteral("objectField"));
    Key(Qt::Key_Return, 0, QStringLiteral("objectField"));
    // "#99" gives 99, the number the Objects page reports as browsed.
    const qint64 number = m_object.mid(1).toLongLong();
    if (!Pump([&] { const SoakView v = State(); return v.browsed == number && v.properties.contains(m_propertyName); }, 20000)) {
        Log(QStringLiteral("the Objects page did not show %1").arg(m_object));
        Settle();
        return;
    }
    Log(QStringLiteral("double-click on the property %1").arg(m_propertyName));
    Request({{QStringLiteral("op"), QStringLiteral("dclickProperty")}, {QStringLiteral("name"), m_propertyName}});
    SoakTab tab;
    if (!Pump(
            [&] {
                for (const SoakTab& t : State().tabs)
                    if (t.property == m_propertyName) {
                        tab = t;
                        return true;
                    }
                return false;
            },
            10000)) {
        Log(QStringLiteral("no tab opened for the property"));
        return;
    }
    const QString token = NextToken(false);
    const QString text = token + QStringLiteral(" note");
    FocusTab(tab);
    const int line = Between(0, int(tab.lines.size()));
    Log(QStringLiteral("types %1 into %2 before line %3, then F5").arg(text, tab.caption).arg(line));
    AnswerInput(QStringLiteral("Goto Line"), QString::number(line));
    Key(Qt::Key_G, Qt::ControlModifier);
    TypeLineKeys(text, QStringLiteral("editor"));
    m_oracle.Typed({token, text, false, tab.caption, Now(), m_action});
    ++m_counts[QStringLiteral("lines typed")];
    Key(Qt::Key_F5);
    Settle();
}

void SoakDriver::LocalEdit()
{
    const auto type = [&](const QString& command) {
        // Page 0 holds the command line: each command is typed there and sent with Return.
        Request({{QStringLiteral("op"), QStringLiteral("clickTab")}, {QStringLiteral("index"), 0}});
        Keys(command, QStringLiteral("command"));
        Key(Qt::Key_Return, 0, QStringLiteral("command"));
    };
    // @edit-o +local is typed once per driver run; m_localEditOn stays set across window restarts.
    if (!m_localEditOn) {
        Log(QStringLiteral("types @edit-o +local"));
        type(QStringLiteral("@edit-o +local"));
        Settle();
        m_localEditOn = true;
    }
    const QString names = PickOf(m_verbNames);
    const QString ref = m_object + QLatin1Char(':') + UserNameFor(names);
    const SoakView before = State();
    for (const SoakTab& t : before.tabs)
        if (t.modified && t.obj == m_object && SoakOracle::VerbMatches(names, t.verb))
            Log(QStringLiteral("note: the tab %1 of that verb holds edits the server does not have").arg(t.caption));
    Log(QStringLiteral("types @edit %1").arg(ref));
    type(QStringLiteral("@edit ") + ref);
    // The tab counts as opened only when an "@edit opened" line shows in the terminal's tail after
    // its line count grew past the count before the command.
    const qint64 from = before.terminalLines;
    const bool opened = Pump(
        [&] {
            const SoakView v = State();
            for (const QString& l : v.tail)
                if (l.startsWith(QLatin1String("@edit opened")) && v.terminalLines > from)
                    return true;
            return false;
        },
        15000);
    if (!opened)
        Log(QStringLiteral("no tab said opened for @edit %1").arg(ref));
    Settle();
}

void SoakDriver::DropConnection()
{
    Log(QStringLiteral("the link is cut"));
    ++m_counts[QStringLiteral("connections cut")];
    m_proxy->Cut();
    Settle();
}

void SoakDriver::SlowLink()
{
    const int ticks = Between(1, 4);
    Log(QStringLiteral("the link holds the server's bytes for %1 ticks of the window").arg(ticks));
    m_proxy->Hold(true);
    // The window's tick count at the start; the hold lasts until it has advanced by the drawn
    // number of ticks or 30 s pass.
    const int start = State().ticks;
    const int actions = Between(1, 3);
    // Actions under the hold pass true, so RandomAction picks only those allowed on a slow link
    // and skips restarting and tab tracking.
    for (int i = 0; i < actions; ++i)
        RandomAction(true);
    if (Chance(0.5)) {
        const int ms = Between(500, 3000);
        Log(QStringLiteral("the window's clock moves %1 ms on").arg(ms));
        Request({{QStringLiteral("op"), QStringLiteral("clock")}, {QStringLiteral("advanceMs"), ms}});
    }
    Pump([&] { return !m_windowAlive || State().ticks >= start + ticks; }, 30000);
    Log(QStringLiteral("the link lets %1 bytes through").arg(m_proxy->BytesHeld()));
    m_proxy->Hold(false);
    Settle();
}

void SoakDriver::CloseAndRestart()
{
    Log(QStringLiteral("closes the window"));
    // Reset when the window refuses to close, so a later unexpected exit still counts as a crash.
    m_expectExit = true;
    const QJsonObject r = Request({{QStringLiteral("op"), QStringLiteral("close")}});
    if (!r.value(QStringLiteral("closed")).toBool()) {
        m_expectExit = false;
        Log(QStringLiteral("the window stays open"));
        return;
    }
    if (!Pump([&] { return !m_windowAlive; }, 30000)) {
        Fail(QStringLiteral("the closed window's process did not end"));
        m_window->kill();
        Pump([&] { return !m_windowAlive; }, 10000);
    } else if (m_window->exitStatus() != QProcess::NormalExit || m_window->exitCode() != 0) {
        Fail(QStringLiteral("the closed window's process ended with status %1").arg(m_window->exitCode()));
    }
    ++m_counts[QStringLiteral("restarts after close")];
    StartWindow();
}

void SoakDriver::KillAndRestart()
{
    // Half the time a line is typed right before the kill, so something sits within the save
    // delay.
    if (Chance(0.5))
        TypeLine();
    const SoakView v = State();
    // The tabs and the time before the kill are what the session on disk is compared with.
    const qint64 at = Now();
    Log(QStringLiteral("kill -9 the window (pid %1)").arg(m_window->processId()));
    m_expectExit = true;
    ::kill(pid_t(m_window->processId()), SIGKILL);
    Pump([&] { return !m_windowAlive; }, 20000);
    ++m_counts[QStringLiteral("kills")];
    // The session on disk is what the writer had written by then.
    QSet<QString> kept;
    // The session file is found by the address the window connects to, the proxy's port on
    // 127.0.0.1.
    const std::optional<Session> session = LoadSession(SessionFilePath(QStringLiteral("127.0.0.1:%1").arg(m_proxy->Port())));
    if (session) {
        for (const SessionTab& t : session->tabs)
            for (const QString& l : t.text.split(QLatin1Char('\n')))
                for (const QString& token : SoakOracle::TokensIn(l))
                    kept.insert(token);
    }
    QSet<QString> inSaveDelay;
    // A token in a live tab but not in the saved session is excused when typed within kSaveDelayMs
    // (4 s) of the kill: one typed 3 s before is excused, one typed 6 s before is logged, unless
    // the colleague made it.
    for (const QString& token : TokensOf(v.tabs)) {
        if (kept.contains(token))
            continue;
        for (const TypedLine& t : m_oracle.Lines()) {
            if (t.token == token) {
                if (at - t.at <= kSaveDelayMs)
                    inSaveDelay.insert(token);
                else if (!t.colleague)
                    Log(QStringLiteral("%1, typed %2 s before the kill and in a tab, is not in the session on disk")
                            .arg(token)
                            .arg((at - t.at) / 1000.0));
                break;
            }
        }
    }
    // A tab comes back as the session last held it: one refreshed or set
    // within the save delay comes back behind the server, and unmarked.
    if (session) {
        // A saved tab whose text differs from the live one comes back as the session held it,
        // behind the server and unmarked; CheckNow excuses it until it is in step again.
        for (const SessionTab& t : session->tabs)
            for (const SoakTab& live : v.tabs)
                if (live.caption == t.caption && live.lines.join(QLatin1Char('\n')) != t.text)
                    m_behindAfterKill.insert(t.caption);
    }
    if (!inSaveDelay.isEmpty())
        Log(QStringLiteral("%1 lines typed within the save delay were not yet in the session").arg(inSaveDelay.size()));
    m_oracle.Discarded({m_action, QStringLiteral("kill -9 within the session's save delay"), inSaveDelay});
    StartWindow();
}

// ---------------------------------------------------------------- fixed scenarios

void SoakDriver::OpenRef(const QString& ref)
{
    // Scenario steps do not pass through RandomAction, so each raises the action number itself.
    ++m_action;
    Log(QStringLiteral("Ctrl+N, %1").arg(ref));
    AnswerInput(QStringLiteral("New Tab"), ref);
    Key(Qt::Key_N, Qt::ControlModifier);
    Settle();
}

SoakTab SoakDriver::TabOf(const std::function<bool(const SoakTab&)>& which)
{
    for (const SoakTab& t : State().tabs)
        if (which(t))
            return t;
    // With no match, an empty tab is returned; TypeInto fails on its empty caption.
    return {};
}

QString SoakDriver::TypeInto(const SoakTab& tab, int line, const QString& extra)
{
    ++m_action;
    if (tab.caption.isEmpty()) {
        Fail(QStringLiteral("the scenario found no tab to type into"));
        return {};
    }
    FocusTab(tab);
    const QString token = NextToken(false);
    const QString text = tab.property.isEmpty() ? QStringLiteral("\"%1%2\";").arg(token, extra) : token + extra + QStringLiteral(" note");
    Log(QStringLiteral("types %1 into %2 before line %3 (Ctrl+G)").arg(text, tab.caption).arg(line));
    AnswerInput(QStringLiteral("Goto Line"), QString::number(line));
    Key(Qt::Key_G, Qt::ControlModifier);
    TypeLineKeys(text, QStringLiteral("editor"));
    m_oracle.Typed({token, text, false, tab.caption, Now(), m_action});
    return token;
}

void SoakDriver::CompileTab(const SoakTab& tab)
{
    ++m_action;
    FocusTab(tab);
    Log(QStringLiteral("F5 on %1").arg(tab.caption));
    m_lastError.clear();
    Key(Qt::Key_F5);
    Settle();
}

void SoakDriver::TypeCommand(const QString& command)
{
    ++m_action;
    Log(QStringLiteral("types %1 in the command line").arg(command));
    Request({{QStringLiteral("op"), QStringLiteral("clickTab")}, {QStringLiteral("index"), 0}});
    Keys(command, QStringLiteral("command"));
    Key(Qt::Key_Return, 0, QStringLiteral("command"));
    // The terminal's line count, read after Return, is the base for the wait below.
    const qint64 from = State().terminalLines;
    // A command owes no reply the window tracks: wait for the server's text to stop.
    qint64 seen = -1;
    Pump([&] {
        const SoakView v = State();
        // Calm when the count has grown past the base and a sample shows it unchanged since the
        // previous one.
        const bool calm = v.terminalLines > from && v.terminalLines == seen;
        seen = v.terminalLines;
        return calm;
    }, 10000);
    Settle();
}

void SoakDriver::OpenPropertyFromObjectsPage()
{
    ++m_action;
    Log(QStringLiteral("Ctrl+Shift+O, %1, double-click on %2").arg(m_object, m_propertyName));
    Key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    Keys(m_object, QStringLiteral("objectField"));
    Key(Qt::Key_Return, 0, QStringLiteral("objectField"));
    const qint64 number = m_object.mid(1).toLongLong();
    Pump([&] { const SoakView v = State(); return v.browsed == number && v.properties.contains(m_propertyName); }, 20000);
    Request({{QStringLiteral("op"), QStringLiteral("dclickProperty")}, {QStringLiteral("name"), m_propertyName}});
    Pump([&] { return !TabOf([&](const SoakTab& t) { return t.property == m_propertyName; }).caption.isEmpty(); }, 10000);
}

QStringList SoakDriver::Scenarios()
{
    return {QStringLiteral("star-name"), QStringLiteral("local-edit"), QStringLiteral("property-reopen"),
            QStringLiteral("overwrite-in-question"), QStringLiteral("dropped-character"), QStringLiteral("property-restart"),
            QStringLiteral("check-race")};
}

int SoakDriver::RunScenario(const QString& name)
{
    Log(QStringLiteral("scenario %1 at %2").arg(name, m_opt.address));
    // A setup or start failure is reported at once and the scenario returns 1.
    if (!Setup() || !StartWindow()) {
        Report(false);
        return 1;
    }
    // The tab of a verb, whichever of its names its header uses.
    const auto verbTab = [&](const QString& verb) {
        // Comparing by NamesOf maps a typed word such as "de" or "delta" to the verb's full names,
        // so either finds the tab of "de*lta".
        const QString names = NamesOf(verb);
        return TabOf([&](const SoakTab& t) { return t.obj == m_object && NamesOf(t.verb) == names; });
    };
    if (name == QLatin1String("star-name")) {
        // A verb named de*lta, opened as "de", edited, then opened again as "delta".
        OpenRef(m_object + QStringLiteral(":de"));
        TypeInto(verbTab(QStringLiteral("de")), 2);
        OpenRef(m_object + QStringLiteral(":delta"));
    } else if (name == QLatin1String("local-edit")) {
        // LambdaCore's local editing of a verb whose tab holds unsaved edits.
        TypeCommand(QStringLiteral("@edit-o +local"));
        OpenRef(m_object + QStringLiteral(":alpha"));
        TypeInto(verbTab(QStringLiteral("alpha")), 2);
        TypeCommand(QStringLiteral("@edit ") + m_object + QStringLiteral(":alpha"));
    } else if (name == QLatin1String("property-reopen")) {
        // A property's tab with an unsaved line, and a second double-click on the property.
        OpenPropertyFromObjectsPage();
        TypeInto(TabOf([&](const SoakTab& t) { return t.property == m_propertyName; }), 1);
        OpenPropertyFromObjectsPage();
    } else if (name == QLatin1String("overwrite-in-question")) {
        // The colleague changes the verb, F5 asks, she changes it again while the question is open, Overwrite.
        OpenRef(m_object + QStringLiteral(":beta"));
        TypeInto(verbTab(QStringLiteral("beta")), 2);
        ColleagueChanges(QStringLiteral("beta"));
        // The next conflict question gets Overwrite, and the colleague changes the verb again
        // while it is open.
        m_forcedConflict = 1;
        m_colleagueInQuestion = true;
        CompileTab(verbTab(QStringLiteral("beta")));
    } else if (name == QLatin1String("dropped-character")) {
        // A line with a character the server drops from its input, compiled.
        OpenRef(m_object + QStringLiteral(":gamma"));
        TypeInto(verbTab(QStringLiteral("gamma")), 2, QStringLiteral(" caf\u00e9"));
        CompileTab(verbTab(QStringLiteral("gamma")));
    } else if (name == QLatin1String("property-restart")) {
        // A property's tab with an unsaved line, the window closed and started again, F5.
        OpenPropertyFromObjectsPage();
        TypeInto(TabOf([&](const SoakTab& t) { return t.property == m_propertyName; }), 1);
        CloseAndRestart();
        SoakTab tab = TabOf([&](const SoakTab& t) { return t.property == m_propertyName; });
        CompileTab(tab);
        if (tab.restored && !m_lastError.isEmpty())
            Fail(QStringLiteral("REFUSED F5 on the property's tab %1, brought back by the session: \"%2\"").arg(tab.caption, m_lastError));
    } else if (name == QLatin1String("check-race")) {
        // F5 on a slow link: the server has answered the look at its copy, the answer
        // is on its way, and the colleague programs the verb meanwhile.
        OpenRef(m_object + QStringLiteral(":beta"));
        const SoakTab tab = verbTab(QStringLiteral("beta"));
        TypeInto(tab, 2);
        FocusTab(tab);
        ++m_action;
        m_proxy->Hold(true);
        Log(QStringLiteral("the link holds the server's bytes; F5 on %1").arg(tab.caption));
        Key(Qt::Key_F5);
        // Held bytes mean the server's answer to the look has arrived and waits in the proxy; the
        // colleague changes the verb while it is still on its way.
        if (!Pump([&] { return m_proxy->BytesHeld() > 0; }, 15000))
            Log(QStringLiteral("the server's answer to the look never came"));
        ColleagueChanges(QStringLiteral("beta"));
        Log(QStringLiteral("the link lets %1 bytes through").arg(m_proxy->BytesHeld()));
        m_proxy->Hold(false);
        Settle();
    } else {
        Fail(QStringLiteral("no scenario named ") + name);
    }
    // After any scenario, one check, the window closed and both extra sessions quit.
    CheckNow(QStringLiteral("after the scenario"));
    StopWindowAtEnd();
    if (m_carol)
        m_carol->Quit();
    if (m_audra)
        m_audra->Quit();
    const bool passed = m_failures.isEmpty();
    Report(passed);
    return passed ? 0 : 1;
}

// ---------------------------------------------------------------- the day

void SoakDriver::RandomAction(bool slowLink)
{
    struct Choice {
        const char* name;
        int weight;
        bool underSlowLink; // makes sense while the server's bytes are held
    };
    // Weights sum to 101; under a slow link only the marked actions count, 72 in all.
    static const Choice choices[] = {
        {"type a line", 30, true},  {"F5", 16, true},          {"open: New Tab", 9, true},
        {"colleague", 8, true},     {"open: verb list", 6, false}, {"switch tab", 6, true},
        {"Ctrl+W", 3, false},       {"Refresh", 3, false},     {"paste", 3, true},
        {"Get Verbs", 2, false},    {"property", 2, false},    {"local edit", 2, false},
        {"cut the link", 2, false}, {"slow link", 4, false},   {"Dump", 1, false},
        {"New Verb", 1, false},     {"close and restart", 1, false}, {"kill -9 and restart", 2, false},
    };
    int total = 0;
    for (const Choice& c : choices)
        total += !slowLink || c.underSlowLink ? c.weight : 0;
    // The roll walks down the weights: with all actions allowed, a roll of 50 passes "type a line"
    // (30, leaving 20) and "F5" (16, leaving 4), then lands on "open: New Tab" since 4 < 9.
    int roll = Between(0, total - 1);
    const Choice* pick = &choices[0];
    for (const Choice& c : choices) {
        if (slowLink && !c.underSlowLink)
            continue;
        if (roll < c.weight) {
            pick = &c;
            break;
        }
        roll -= c.weight;
    }
    ++m_action;
    const QString name = QString::fromLatin1(pick->name);
    ++m_counts[QStringLiteral("action: ") + name];
    // A window found dead is started again before the action, except under a slow link.
    if (!m_windowAlive && !slowLink)
        StartWindow();
    // The colleague's counts from before the action are what TrackTabs gives tabs that newly
    // appeared.
    QHash<QString, int> colleagueBefore = m_colleagueEdits;
    if (name == QLatin1String("type a line"))
        TypeLine();
    else if (name == QLatin1String("F5"))
        Compile(!slowLink);
    else if (name == QLatin1String("open: New Tab"))
        OpenNewTab(!slowLink);
    else if (name == QLatin1String("colleague"))
        ColleagueChanges();
    else if (name == QLatin1String("open: verb list"))
        OpenFromVerbList();
    else if (name == QLatin1String("switch tab"))
        SwitchTab();
    else if (name == QLatin1String("Ctrl+W"))
        CloseTab();
    else if (name == QLatin1String("Refresh"))
        Refresh();
    else if (name == QLatin1String("paste"))
        Paste();
    else if (name == QLatin1String("Get Verbs"))
        GetVerbs();
    else if (name == QLatin1String("property"))
        SetProperty();
    else if (name == QLatin1String("local edit"))
        LocalEdit();
    else if (name == QLatin1String("cut the link"))
        DropConnection();
    else if (name == QLatin1String("slow link"))
        SlowLink();
    else if (name == QLatin1String("Dump"))
        Dump();
    else if (name == QLatin1String("New Verb"))
        NewVerb();
    else if (name == QLatin1String("close and restart"))
        CloseAndRestart();
    else if (name == QLatin1String("kill -9 and restart"))
        KillAndRestart();
    // Tabs are tracked after each action except under a slow link.
    if (!slowLink && m_windowAlive)
        TrackTabs(State(), colleagueBefore);
}

void SoakDriver::Phase(int actions)
{
    // A phase ends early once the run's minutes are used up.
    for (int i = 0; i < actions && Now() < m_opt.minutes * 60000; ++i)
        RandomAction();
}

int SoakDriver::Run()
{
    Log(QStringLiteral("soak of %1 at %2, seed %3, %4 minutes").arg(m_opt.serverName, m_opt.address).arg(m_opt.seed).arg(m_opt.minutes));
    bool ok = Setup() && StartWindow();
    int phase = 0;
    while (ok && Now() < m_opt.minutes * 60000) {
        Phase(Between(8, 20));
        const bool held = CheckNow(QStringLiteral("after phase %1").arg(++phase));
        // A failed check ends the run unless keepGoing is set.
        ok = (held && m_failures.isEmpty()) || m_opt.keepGoing;
    }
    // The final check and close run when the window is alive or the run ended without failure.
    if (m_windowAlive || ok) {
        CheckNow(QStringLiteral("at the end"));
        StopWindowAtEnd();
    }
    if (m_carol)
        m_carol->Quit();
    if (m_audra)
        m_audra->Quit();
    const bool passed = m_failures.isEmpty();
    Report(passed);
    return passed ? 0 : 1;
}

void SoakDriver::Report(bool ok) const
{
    const QString logPath = m_opt.workDir + QStringLiteral("/soak-log.txt");
    // Elapsed and planned minutes are printed side by side, so a run cut short shows it.
    std::printf("\n== Soak of %s (%s), seed %llu, %.1f of %.1f minutes\n", qPrintable(m_opt.serverName), qPrintable(m_opt.address),
                static_cast<unsigned long long>(m_opt.seed), Now() / 60000.0, m_opt.minutes);
    std::printf("   actions %d, checks %d, lines typed %d (%d pasted), colleague lines %d, windows %d, crashes %d, error boxes %d\n",
                m_action, m_checks, m_oracle.UserLines(), m_counts.value(QStringLiteral("lines pasted")), m_oracle.ColleagueLines(),
                m_windows, m_crashes, m_errorBoxes);
    std::printf("   at the last check: lost %d, corrupt %d, unmarked tabs off the server %d, connections not begun by the login %d\n",
                m_lost, m_corrupt, m_unmarked, m_wrongStarts);
    QStringList counts;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        counts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    std::printf("   %s\n", qPrintable(counts.join(QStringLiteral(", "))));
    std::printf("   the action log: %s\n", qPrintable(logPath));
    if (ok) {
        std::printf("   every check held\n");
        return;
    }
    // On failure the seed is printed for repeating the run, with every failure and the last 80
    // lines of the action log.
    std::printf("\n   FAILED; repeat with --seed=%llu. The failures:\n", static_cast<unsigned long long>(m_opt.seed));
    for (const QString& f : m_failures)
        std::printf("   - %s\n", qPrintable(f));
    std::printf("\n   The end of the action log:\n");
    for (const QString& l : m_log.mid(qMax<qsizetype>(0, m_log.size() - 80)))
        std::printf("   %s\n", qPrintable(l));
    std::fflush(stdout);
}
