#include "ConversationRouter.h"

#include <QRandomGenerator>

#include "Clock.h"
#include "CompileReply.h"
#include "NameReply.h"
#include "SafeForm.h"
#include "StreamDecoder.h"
#include "MooValue.h"
#include "Traceback.h"
#include "VerbFetch.h"
#include "VerbsReply.h"

namespace {

const QString kVerbNotFound = QStringLiteral("Verb not found.");
const QString kEndOfTraceback = QStringLiteral("(End of traceback)");
const QString kFinished = kFinishedMarker;

// A line of a traceback that an evaluation of ours cannot have caused: a
// background task failing, another command's error. The evaluation's own
// error starts at "#-1:Input to EVAL" (LambdaMOO and ToastStunt alike).
bool IsForeignTracebackLine(const QString& line)
{
    if (IsTracebackFirstLine(line))
        return !line.startsWith(QLatin1String("#-1:Input to EVAL"));
    return IsTracebackCallerLine(line) || IsTracebackEnd(line);
}

} // namespace

RouterEffects::~RouterEffects() = default;

ConversationRouter::ConversationRouter(StreamDecoder& decoder, RouterEffects& effects)
    : m_decoder(decoder)
    , m_fx(effects)
{
    // Another player cannot answer a fetch of ours with code of theirs
    // without knowing this session's number.
    SetFetchTokens(QStringLiteral("tw-%1-").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')), 0);
}

// ---------------------------------------------------------------- events

bool ConversationRouter::ExamineProtocols(QString& line)
{
    // Inside a local edit's text every line is the text's, "#$#" or not.
    if (!m_localEdit.Reading() && line.startsWith(QLatin1String("#$"))) {
        // A greeting once the user has spoken is another player's print: the
        // server greets at the start of the session.
        const bool greeting = line.startsWith(QLatin1String("#$#mcp ")) && !m_mcp.Active();
        if (greeting && m_userSpoke && m_mcp.Enabled()) {
            m_fx.AddDebug(QStringLiteral("MCP: a greeting after the session began is not the server's; ignored"));
            return true;
        }
        McpEvent ev = m_mcp.Feed(line);
        switch (ev.kind) {
        case McpEvent::Kind::Ordinary:
            if (ev.text != line) {
                m_decoder.ShowLineAs(ev.text);
                line = ev.text;
            }
            break;
        case McpEvent::Kind::Swallowed:
            m_decoder.HideLine();
            return false;
        case McpEvent::Kind::Send:
            m_decoder.HideLine();
            m_fx.SendProtocol(ev.lines);
            m_fx.AddDebug(QStringLiteral("MCP: %1 line(s) sent (%2)").arg(ev.lines.size()).arg(
                m_mcp.Active() && m_mcp.Version(QStringLiteral("mcp-negotiate")).isEmpty()
                    ? QStringLiteral("the answer to the greeting and our packages")
                    : QStringLiteral("negotiation")));
            return false;
        case McpEvent::Kind::Edit:
            m_decoder.HideLine();
            m_fx.OpenMcpEdit(ev.edit);
            return false;
        case McpEvent::Kind::Dropped:
            m_decoder.HideLine();
            m_fx.AddDebug(QStringLiteral("MCP: ") + ev.text);
            return false;
        }
    }
    switch (m_localEdit.Feed(line)) {
    case LocalEditReader::Result::NotMine:
        return true;
    case LocalEditReader::Result::Taken:
        m_decoder.HideLine();
        // The text's lines are held back until each is read, so none shows.
        m_decoder.holdLines = true;
        return false;
    case LocalEditReader::Result::Finished:
        m_decoder.HideLine();
        m_decoder.holdLines = false;
        m_fx.OpenLocalEdit(m_localEdit.TakeEdit());
        return false;
    }
    return true;
}

void ConversationRouter::Examine(const QString& received)
{
    QString line = received;
    if (!ExamineProtocols(line))
        return;
    if (!m_objectQueries.isEmpty() && ReadObjectQuery(line))
        return;
    if (!m_fetches.isEmpty() && ReadFetch(line))
        return;
    if (!m_owed.empty() && ReadOwed(line))
        return;
    if (m_resting)
        Rest(line);
}

bool ConversationRouter::ReadOwed(const QString& line)
{
    Owed& owed = m_owed.front();
    switch (owed.kind) {
    case Reader::Verbs:
        return ReadVerbs(line);
    case Reader::Name:
        return ReadName(owed, line);
    case Reader::Compile:
        return ReadCompile(owed, line);
    case Reader::EditAnswer:
        return ReadEditAnswer(owed, line);
    case Reader::None:
    case Reader::Resting:
        break;
    }
    PopOwed();
    return false;
}

void ConversationRouter::PopOwed()
{
    if (!m_owed.empty())
        m_owed.pop_front();
}

void ConversationRouter::Left(int tag, bool sent, qint64 now)
{
    const auto it = m_queued.constFind(tag);
    if (it == m_queued.constEnd())
        return;
    const QueuedCommand cmd = *it;
    m_queued.erase(it);
    // A command that could not leave is owed no reply.
    if (!sent)
        return;
    if (cmd.kind == Reader::None) {
        if (cmd.users)
            UserCommand(now);
        return;
    }
    Owed owed;
    owed.kind = cmd.kind;
    owed.obj = cmd.obj;
    owed.leftAt = now;
    m_owed.push_back(owed);
}

void ConversationRouter::Tick(qint64 now)
{
    if (Capturing() && Clock::WholeSecondsBetween(now, m_decoder.lastdata) >= kDumpQuietSeconds)
        ProcessDump(now);

    // A query whose reply did not come in all this silence will not come: the
    // queue it holds goes on. (Fetches and verdicts hold nothing and wait.)
    const qint64 quietSince = m_decoder.lastdata;
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        const bool query = it->kind == Reader::Name || it->kind == Reader::Verbs;
        if (query && Clock::WholeSecondsBetween(now, qMax(quietSince, it->leftAt)) >= kQueryGiveUpSeconds) {
            m_fx.AddDebug(it->kind == Reader::Name ? QStringLiteral("No reply to the name query of ") + it->obj
                                                   : QStringLiteral("No reply to the verb listing"));
            it = m_owed.erase(it);
        } else {
            ++it;
        }
    }
}

void ConversationRouter::LoggedIn()
{
    m_resting = true;
    m_userSpoke = false;
    m_mcp.Reset();
}

void ConversationRouter::UserCommand(qint64 now)
{
    m_userAt = now;
    m_userSpoke = true;
}

void ConversationRouter::ConnectionLost()
{
    // A text cut off by the drop opens as far as it came, marked incomplete.
    m_decoder.holdLines = false;
    m_userSpoke = false;
    if (std::optional<LocalEdit> cut = m_localEdit.ConnectionLost())
        m_fx.OpenLocalEdit(*cut);
    for (const QString& reason : m_mcp.ConnectionLost())
        m_fx.AddDebug(QStringLiteral("MCP: ") + reason);
    // The verdicts owed will not come: each upload's tab is told so.
    const std::deque<Owed> owed = std::move(m_owed);
    m_owed.clear();
    for (const Owed& o : owed) {
        if (o.kind == Reader::Compile)
            m_fx.CompileRefused(o.tab, QString(), QString());
    }
    // Quiet fetches are told too: an upload waiting for its check must not wait for ever.
    const QHash<QString, ObjectQuery> objectQueries = std::exchange(m_objectQueries, {});
    for (const ObjectQuery& q : objectQueries) {
        if (q.kind == ObjectQuery::Kind::SetProperty)
            m_fx.PropertySet(q.tab, QStringLiteral("the connection closed before the server answered"));
    }
    const QHash<QString, PendingFetch> fetches = std::exchange(m_fetches, {});
    for (const PendingFetch& f : fetches) {
        if (f.quietTab)
            m_fx.ServerCopy(f.quietTab, f.afterCompile, nullptr);
    }
    // A traceback cut by the disconnection ends here.
    m_getstack = false;
    m_errorverb.clear();
}

bool ConversationRouter::HoldsQueue() const
{
    if (Capturing())
        return true;
    for (const Owed& owed : m_owed) {
        if (owed.kind == Reader::Name || owed.kind == Reader::Verbs)
            return true;
    }
    return false;
}

ConversationRouter::Reader ConversationRouter::Reading() const
{
    if (!m_owed.empty())
        return m_owed.front().kind;
    return m_resting ? Reader::Resting : Reader::None;
}

bool ConversationRouter::Capturing() const
{
    return m_decoder.capture;
}

int ConversationRouter::OwedVerdicts() const
{
    int n = 0;
    for (const Owed& owed : m_owed)
        n += owed.kind == Reader::Compile ? 1 : 0;
    return n;
}

QString ConversationRouter::Awaiting() const
{
    QStringList what;
    if (Capturing())
        what << QStringLiteral("recording the dump");
    int fetching = 0;
    QString fetched;
    for (const PendingFetch& f : m_fetches) {
        if (f.quietTab && !f.afterCompile)
            what << QStringLiteral("the server's copy of ") + f.obj + QLatin1Char(':') + f.verb;
        else if (!f.quietTab && ++fetching == 1)
            fetched = f.obj + QLatin1Char(':') + f.verb;
    }
    if (fetching)
        what << (fetching == 1 ? QStringLiteral("fetching ") + fetched : QStringLiteral("fetching %1 verbs").arg(fetching));
    if (const int v = OwedVerdicts())
        what << (v == 1 ? QStringLiteral("the verdict on an upload") : QStringLiteral("the verdicts on %1 uploads").arg(v));
    bool listing = false;
    for (const Owed& o : m_owed)
        listing = listing || o.kind == Reader::Verbs;
    for (const QueuedCommand& c : m_queued)
        listing = listing || c.kind == Reader::Verbs;
    if (listing)
        what << QStringLiteral("a verb list");
    if (what.isEmpty())
        return {};
    return QStringLiteral("Waiting: ") + what.join(QStringLiteral(", "));
}

int ConversationRouter::PendingNameQueries() const
{
    int n = 0;
    for (const Owed& owed : m_owed)
        n += owed.kind == Reader::Name ? 1 : 0;
    for (const QueuedCommand& cmd : m_queued)
        n += cmd.kind == Reader::Name ? 1 : 0;
    return n;
}

bool ConversationRouter::IsOwnCommand(int tag) const
{
    const auto it = m_queued.constFind(tag);
    return it != m_queued.constEnd() && !it->users;
}

int ConversationRouter::QueueOurs(const QString& text, Reader kind, const QString& obj, bool users)
{
    m_resting = true;
    const int tag = ++m_nextTag;
    m_queued.insert(tag, {kind, obj, users});
    m_fx.Queue(text, tag);
    return tag;
}

// ---------------------------------------------------------------- verb list

void ConversationRouter::GetVerbs(const QString& obj)
{
    QueueOurs(QStringLiteral("@verbs ") + obj, Reader::Verbs);
}

bool ConversationRouter::ReadVerbs(const QString& line)
{
    if (IsForeignTracebackLine(line))
        return false;
    PopOwed();
    const VerbsReply reply = ReadVerbsReply(line);
    // The server names the object by its number in every listing, also for
    // "@verbs $thing" or "me". A listing whose object is anything else was not
    // made by the server for us (another player can make it print such a line,
    // with code in the parentheses) and is refused like any other foreign line.
    if (!reply.isListing || !reply.SafeToSend()) {
        m_fx.ShowMessage({kVerbNotFound + QStringLiteral("\r\n") + line, RouterMessage::Kind::Error, true});
        return true;
    }
    m_verbs.RemoveObject(reply.object);
    for (const QString& entry : reply.Entries())
        m_verbs.Add(entry);
    CheckName(reply.object);
    m_fx.VerbListChanged();
    return true;
}

void ConversationRouter::ClearVerbs()
{
    m_verbs.Clear();
}

// ---------------------------------------------------------------- names

void ConversationRouter::CheckName(const QString& obj)
{
    m_lastobj = obj;
    if (m_names.Contains(obj))
        return;
    // The query is an evaluation: only an object number goes into it.
    if (!SafeForm::IsObjectNumber(obj)) {
        m_fx.AddDebug(QStringLiteral("No name query: \"%1\" is not an object number").arg(obj));
        return;
    }
    // Asked already and not answered yet: once is enough.
    for (const QueuedCommand& cmd : std::as_const(m_queued)) {
        if (cmd.kind == Reader::Name && cmd.obj == obj)
            return;
    }
    for (const Owed& owed : m_owed) {
        if (owed.kind == Reader::Name && owed.obj == obj)
            return;
    }
    QueueOurs(QLatin1Char(';') + obj + QStringLiteral(".name"), Reader::Name, obj);
}

bool ConversationRouter::ReadName(Owed& owed, const QString& line)
{
    if (owed.tracebackReply) {
        // The rest of the eval error that answered the query: the same reply.
        if (line == kEndOfTraceback)
            PopOwed();
        return true;
    }
    if (IsForeignTracebackLine(line))
        return false;
    const NameReply reply = ReadNameReply(line);
    if (reply.kind == NameReply::Kind::Pass)
        return true;
    const QString obj = owed.obj;
    if (reply.kind == NameReply::Kind::NotFound && IsTracebackFirstLine(line))
        owed.tracebackReply = true;
    else
        PopOwed();
    if (reply.kind == NameReply::Kind::Name) {
        m_names.SetValue(obj, reply.name);
        m_fx.VerbListChanged();
    } else {
        // Not a value: an error, or an unrelated line came first. Rather no name than a wrong one.
        m_fx.AddDebug(QStringLiteral("Name not found."));
    }
    return true;
}

// ---------------------------------------------------------------- fetch

void ConversationRouter::FindVerb(const QString& obj, const QString& verb, int lno, ShowHow how)
{
    if (obj == QLatin1String("#-1"))
        return;
    if (m_fx.SelectVerbLine(obj, verb, lno, how))
        return;
    Fetch(obj, verb, lno, how);
}

void ConversationRouter::Fetch(const QString& obj, const QString& verb, int lno, ShowHow how)
{
    // The server ends a command at a bare CR: such a reference would send a second command.
    if (SafeForm::HasControlChar(obj) || SafeForm::HasControlChar(verb)) {
        m_fx.AddDebug(QStringLiteral("Not fetched: the verb reference holds a control character"));
        return;
    }
    // A fetch that could not leave is owed no reply.
    const QString token = SendFetch(obj, verb);
    if (!token.isEmpty())
        m_fetches.insert(token, {obj, verb, lno, how});
    else
        m_fx.Notice(QStringLiteral("Not fetched, not connected: ") + obj + QLatin1Char(':') + verb);
}

bool ConversationRouter::FetchQuietly(quint64 tab, const QString& obj, const QString& verb, bool afterCompile)
{
    if (SafeForm::HasControlChar(obj) || SafeForm::HasControlChar(verb)) {
        m_fx.AddDebug(QStringLiteral("Not fetched: the verb reference holds a control character"));
        return false;
    }
    const QString token = SendFetch(obj, verb);
    if (token.isEmpty())
        return false;
    PendingFetch fetch{obj, verb, 0, ShowHow::Mark};
    fetch.quietTab = tab;
    fetch.afterCompile = afterCompile;
    m_fetches.insert(token, fetch);
    return true;
}

QString ConversationRouter::SendFetch(const QString& obj, const QString& verb)
{
    m_resting = true;
    const QString token = m_fetchPrefix + QString::number(++m_fetchSeq);
    return m_fx.SendLine(VerbFetch::Command(obj, verb, token)) ? token : QString();
}

bool ConversationRouter::ReadFetch(const QString& line)
{
    const QString token = VerbFetch::TokenOf(line, m_fetchPrefix);
    const auto it = m_fetches.constFind(token);
    if (token.isEmpty() || it == m_fetches.constEnd())
        return false;
    const PendingFetch fetch = *it;
    m_fetches.erase(it);
    m_decoder.HideLine();
    const std::optional<MooValue> value = ReadEvalReply(line);
    const FetchReply reply = value ? VerbFetch::Read(*value, fetch.obj) : VerbFetch::Read(MooValue(), fetch.obj);
    if (fetch.quietTab) {
        m_fx.ServerCopy(fetch.quietTab, fetch.afterCompile, &reply);
        return true;
    }
    if (reply.kind != FetchReply::Kind::Verb) {
        m_fx.ShowMessage({reply.NotFoundMessage(), RouterMessage::Kind::Information, false});
        return true;
    }
    m_fx.ShowFetchedVerb(reply, fetch.lno, fetch.how);
    // The object comes from the server's reply: a name query or a later fetch
    // from the verb list is built from it only when it is an object number.
    if (reply.SafeToSend()) {
        CheckName(reply.object);
        m_verbs.Add(reply.Reference());
    } else {
        m_fx.AddDebug(QStringLiteral("No name query and no verb list entry: \"%1\" is not an object number")
                          .arg(reply.object));
    }
    m_fx.VerbListChanged();
    return true;
}

// ---------------------------------------------------------------- object browser

QString ConversationRouter::NextToken()
{
    return m_fetchPrefix + QString::number(++m_fetchSeq);
}

QString ConversationRouter::SendObjectQuery(const QString& command, const QString& token, const ObjectQuery& query)
{
    m_resting = true;
    if (command.isEmpty())
        return {};
    if (Capturing()) {
        // Its reply would land inside the dump's recording: it goes once the dump is in.
        m_fx.Defer([this, command, token, query] { SendObjectQuery(command, token, query); });
        return token;
    }
    if (!m_fx.SendLine(command))
        return {};
    m_objectQueries.insert(token, query);
    return token;
}

bool ConversationRouter::DescribeObject(const QString& obj)
{
    const QString token = NextToken();
    ObjectQuery q;
    q.kind = ObjectQuery::Kind::Describe;
    q.asked = obj;
    return !SendObjectQuery(ObjectBrowse::DescribeCommand(obj, token), token, q).isEmpty();
}

bool ConversationRouter::ListChildren(qint64 obj)
{
    const QString token = NextToken();
    ObjectQuery q;
    q.kind = ObjectQuery::Kind::Children;
    return !SendObjectQuery(ObjectBrowse::ChildrenCommand(obj, token), token, q).isEmpty();
}

bool ConversationRouter::SetProperty(quint64 tab, qint64 obj, const QString& name, const MooValue& value,
                                     QString* refusal)
{
    const QString why = ObjectBrowse::Unsendable(value);
    if (!why.isEmpty()) {
        if (refusal)
            *refusal = why;
        return false;
    }
    const QString token = NextToken();
    ObjectQuery q;
    q.kind = ObjectQuery::Kind::SetProperty;
    q.tab = tab;
    const QString command = ObjectBrowse::SetPropertyCommand(obj, name, value, token);
    if (command.isEmpty()) {
        if (refusal)
            *refusal = QStringLiteral("the property's name cannot go on a command line");
        return false;
    }
    return !SendObjectQuery(command, token, q).isEmpty();
}

bool ConversationRouter::ReadObjectQuery(const QString& line)
{
    const QString token = VerbFetch::TokenOf(line, m_fetchPrefix);
    const auto it = m_objectQueries.constFind(token);
    if (token.isEmpty() || it == m_objectQueries.constEnd())
        return false;
    const ObjectQuery query = *it;
    m_objectQueries.erase(it);
    m_decoder.HideLine();
    const MooValue value = ReadEvalReply(line).value_or(MooValue());
    switch (query.kind) {
    case ObjectQuery::Kind::Describe:
        m_fx.ObjectDescribed(ObjectBrowse::Read(value, query.asked));
        break;
    case ObjectQuery::Kind::Children:
        m_fx.ChildrenListed(ObjectBrowse::ReadChildren(value));
        break;
    case ObjectQuery::Kind::SetProperty:
        m_fx.PropertySet(query.tab, ObjectBrowse::SetPropertyError(value));
        break;
    }
    return true;
}

void ConversationRouter::SetFetchTokens(const QString& prefix, int lastNumber)
{
    m_fetchPrefix = prefix;
    m_fetchSeq = lastNumber;
    // The replies are the program's own: held back, and kept out of the terminal.
    m_decoder.replyPrefix = QStringLiteral("=> {\"") + prefix;
}

// ---------------------------------------------------------------- compile

void ConversationRouter::EditUploaded(quint64 tab)
{
    m_resting = true;
    Owed owed;
    owed.kind = Reader::EditAnswer;
    owed.tab = tab;
    m_owed.push_back(owed);
}

bool ConversationRouter::ReadEditAnswer(Owed& owed, const QString& line)
{
    // "[Type lines of input; ...]" first, then the one line that answers.
    if (LocalEditing::IsInputPrompt(line) || line.isEmpty())
        return false;
    const quint64 tab = owed.tab;
    PopOwed();
    m_fx.EditAnswered(tab, line);
    return false;
}

void ConversationRouter::Uploaded(quint64 tab, const QString& text)
{
    m_resting = true;
    Owed owed;
    owed.kind = Reader::Compile;
    owed.tab = tab;
    owed.text = text;
    m_owed.push_back(owed);
}

bool ConversationRouter::ReadCompile(Owed& owed, const QString& line)
{
    m_fx.AddDebug(line);
    const CompileLine reply = ReadCompileLine(line);
    const quint64 tab = owed.tab;
    switch (reply.kind) {
    case CompileLine::Kind::Start:
        // What the server said just before is why it refuses, if it does.
        owed.reason = owed.lastOther;
        return true;
    case CompileLine::Kind::Error:
        ++owed.errors;
        m_fx.SetStack(QStringLiteral("Compile Error\n") + reply.message);
        m_fx.CompileError(tab, reply.line, reply.message);
        m_fx.AddDebug(QStringLiteral("Error found: ") + reply.message);
        return true;
    case CompileLine::Kind::NotProgrammed:
    case CompileLine::Kind::Ignored: {
        const QString reason = owed.reason;
        const bool errorsShown = reply.kind == CompileLine::Kind::NotProgrammed && owed.errors > 0;
        PopOwed();
        // Error lines are on show already; any other refusal says what happened.
        if (!errorsShown) {
            m_fx.SetStack(QStringLiteral("Compile Error\n") + (reason.isEmpty() ? line : reason));
            m_fx.CompileRefused(tab, line, reason);
            m_fx.ShowMessage({reason.isEmpty() ? line : line + QStringLiteral("\r\n") + reason,
                              RouterMessage::Kind::Error, false});
        }
        return true;
    }
    case CompileLine::Kind::Programmed: {
        m_fx.AddDebug(QStringLiteral("Compiled OK."));
        const QString uploaded = owed.text;
        PopOwed();
        const QString test = m_fx.CompileDone(tab, uploaded, line);
        if (test.isEmpty()) {
            m_fx.ShowMessage({line, RouterMessage::Kind::Information, false});
        } else {
            QueueOurs(test, Reader::None, {}, true);
            m_getstack = false;
        }
        return true;
    }
    case CompileLine::Kind::Other:
        break;
    }
    owed.lastOther = line;
    // Not part of the verdict (a background task's traceback, say): the resting reader's.
    return false;
}

// ---------------------------------------------------------------- tracebacks

void ConversationRouter::AppendStack(const QString& line)
{
    // Lines beyond the bounds cannot be a traceback's: the collection ends
    // rather than let one long line make every later one cost more.
    const QString shown = line.size() > kStackLineMaxChars ? line.left(kStackLineMaxChars) + QStringLiteral("...") : line;
    ++m_stackLines;
    m_stackChars += shown.size();
    if (m_stackLines > kStackMaxLines || m_stackChars > kStackMaxChars) {
        EndTraceback();
        return;
    }
    m_fx.AppendStack(shown);
}

void ConversationRouter::EndTraceback()
{
    m_getstack = false;
    m_errorverb.clear();
}

void ConversationRouter::Rest(const QString& line)
{
    if (m_getstack) {
        // A traceback's lines come together; any other line means this one will not end.
        if (IsTracebackCallerLine(line) || IsTracebackEnd(line)) {
            AppendStack(line);
            if (m_getstack && IsTracebackCallerLine(line)) {
                const TracebackLine tb = ReadTracebackCallerLine(line);
                if (tb.SafeToSend() && tb.object != QLatin1String("#-1") && m_frames.size() < 100)
                    m_frames.append({tb.object, tb.verb, tb.lineNo});
            }
        } else {
            EndTraceback();
        }
    }

    if (IsTracebackFirstLine(line)) {
        const TracebackLine tb = ReadTracebackFirstLine(line);
        m_getstack = true;
        m_stackLines = 0;
        m_stackChars = 0;
        m_frames.clear();
        if (tb.SafeToSend() && tb.object != QLatin1String("#-1"))
            m_frames.append({tb.object, tb.verb, tb.lineNo});
        QString first = QStringLiteral("Stack\n") + tb.message + QLatin1Char('\n') + tb.Summary();
        if (first.size() > kStackLineMaxChars * 3)
            first = first.left(kStackLineMaxChars * 3) + QStringLiteral("...");
        m_fx.SetStack(first);
        m_errorverb.clear();
        // The user's own test, or a background task's failure.
        const ShowHow how = m_userAt != 0 && Clock::WholeSecondsBetween(m_decoder.piecetime, m_userAt) < kOwnTracebackSeconds
            ? ShowHow::Front
            : ShowHow::Mark;
        if (m_fx.SelectVerbLine(tb.object, tb.verb, tb.lineNo, how))
            return;
        // Fetched once the traceback has ended whole; only a reference that
        // may go into a command is kept for it.
        if (tb.SafeToSend()) {
            m_errorverb = tb.verb;
            m_errorobj = tb.object;
            m_errorlno = tb.lineNo;
            m_errorhow = how;
        }
        return;
    }

    if (m_getstack && IsTracebackEnd(line)) {
        m_getstack = false;
        const QString verb = m_errorverb;
        m_errorverb.clear();
        if (!verb.isEmpty())
            FindVerb(m_errorobj, verb, m_errorlno, m_errorhow);
    }
}

// ---------------------------------------------------------------- dump

void ConversationRouter::StartDump(const QString& obj, qint64 now)
{
    m_resting = true;
    // Nothing of the reply can arrive before the command has left.
    if (!m_fx.SendLine(QStringLiteral("@dump ") + obj)) {
        m_fx.Notice(QStringLiteral("Not dumped, not connected: ") + obj);
        return;
    }
    m_decoder.capture = true;
    m_decoder.captureList.clear();
    m_decoder.lastdata = now;
    m_dumpwatch.Reset();
}

void ConversationRouter::DumpMarker(qint64 now)
{
    ProcessDump(now);
}

void ConversationRouter::ProcessDump(qint64 now)
{
    // The decoder calls at once when the recording ends with the marker; the
    // tick after two quiet seconds. A lagged server pauses inside a verb's
    // listing for seconds: while a block is open, only a long silence ends the
    // recording, or every block from that one on would be lost.
    const bool marker = m_decoder.captureList.endsWith(kFinished, Qt::CaseInsensitive);
    if (!marker && m_dumpwatch.Update(m_decoder.captureList)
        && Clock::WholeSecondsBetween(now, m_decoder.lastdata) < kDumpQuietInBlockSeconds)
        return;

    m_fx.AddDebug(QStringLiteral("Capture complete."));
    m_decoder.capture = false;
    const QString recording = m_decoder.captureList;
    m_dumpwatch.Reset();
    const QList<DumpBlock> blocks = SplitDump(recording);
    for (const DumpBlock& block : blocks) {
        if (!block.lines.isEmpty())
            m_verbs.Add(block.Entry());
    }
    m_fx.DumpCaptured(recording, blocks);
    // The name query is a MOO evaluation: only an object number goes into it.
    if (!blocks.isEmpty() && blocks.last().SafeToSend())
        CheckName(blocks.last().header.object);
    m_fx.VerbListChanged();
}

// ---------------------------------------------------------------- new verb

void ConversationRouter::NewVerb(const QString& definition, const QString& obj, const QString& verb)
{
    const QString reference = obj + QLatin1Char(':') + verb;
    QueueOurs(QStringLiteral("@verb ") + definition, Reader::None);
    QueueOurs(QStringLiteral("@program ") + reference, Reader::None);
    QueueOurs(QLatin1Char('"') + reference + QStringLiteral("\";"), Reader::None);
    QueueOurs(QStringLiteral("."), Reader::None);
    // No reply to watch for: the fetch waits until the queue is empty and the server quiet.
    m_fx.Defer([this, obj, verb] { Fetch(obj, verb, 0, ShowHow::Open); });
}
