#include "ConversationRouter.h"

#include <QRandomGenerator>

#include "Clock.h"
#include "CompileReply.h"
#include "NameReply.h"
#include "SafeForm.h"
#include "StreamDecoder.h"
#include "MooValue.h"
#include "Traceback.h"
#include "UploadBuilder.h"
#include "VerbFetch.h"
#include "VerbReference.h"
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

namespace {

// The commands of LambdaCore's that start its editor, and so may be answered
// with a local edit, as its verbs are named ("*": the rest may be left off).
bool StartsServerEditor(const QString& command)
{
    static const char* const kEditorVerbs[] = {
        "@edit", "@notedit", "@listedit", "@pedit", "@send", "@answer", "@repl*y", "@gripe", "@typo", "@bug",
        "@suggest*ion", "@idea", "@comment", "@quickr*eply", "@qreply", "@quick*send", "@qsend",
    };
    const QString word = command.trimmed().section(QLatin1Char(' '), 0, 0).toLower();
    if (word.isEmpty())
        return false;
    for (const char* pattern : kEditorVerbs) {
        const QString name = QString::fromLatin1(pattern);
        const qsizetype star = name.indexOf(QLatin1Char('*'));
        if (star < 0) {
            if (word == name)
                return true;
            continue;
        }
        // "@repl*y": "@repl" and "@reply".
        const QString whole = QString(name).remove(QLatin1Char('*'));
        if (word.size() >= star && whole.startsWith(word))
            return true;
    }
    return false;
}

} // namespace

bool ConversationRouter::ExamineProtocols(QString& line)
{
    // A server greets at the start of the connection or right after the
    // login; anywhere else a greeting is another player's print.
    const bool greetingPlace = m_linesOnConnection == 0 || m_afterConnected;
    ++m_linesOnConnection;
    m_afterConnected = !m_connectedSeen && line == QLatin1String("*** Connected ***");
    m_connectedSeen = m_connectedSeen || m_afterConnected;

    // Inside a local edit's text every line is the text's, "#$#" or not.
    if (!m_localEdit.Reading() && line.startsWith(QLatin1String("#$"))) {
        const bool greeting = line.startsWith(QLatin1String("#$#mcp ")) && !m_mcp.Active();
        if (greeting && !greetingPlace && m_mcp.Enabled()) {
            m_fx.AddDebug(QStringLiteral("MCP: a greeting where the server does not greet; not answered"));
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

    if (!m_localEdit.Reading()) {
        if (!LocalEditing::ReadHeader(line))
            return true;
        // Only the answer to an editor command the user typed, one edit per
        // command: any player can print such a header, and what follows it
        // would vanish into a tab, or F5 would send it with the user's rights.
        const qint64 now = m_decoder.piecetime;
        while (!m_editsExpected.empty()
               && Clock::WholeSecondsBetween(now, m_editsExpected.front()) >= kLocalEditAnswerSeconds)
            m_editsExpected.pop_front();
        if (m_editsExpected.empty()) {
            m_fx.AddDebug(QStringLiteral("A local edit header that answers no editor command of yours: shown as text"));
            if (m_unaskedEditNoticeAt == 0 || Clock::WholeSecondsBetween(now, m_unaskedEditNoticeAt) >= 60) {
                m_unaskedEditNoticeAt = now;
                m_fx.Notice(QStringLiteral("A local edit arrived that no command of yours asked for; it is shown "
                                           "as text (another player may have printed it)."));
            }
            return true;
        }
        m_editsExpected.pop_front();
        m_editStartedAt = now;
        m_editHeld.clear();
    }
    switch (m_localEdit.Feed(line)) {
    case LocalEditReader::Result::NotMine:
        return true;
    case LocalEditReader::Result::Taken:
        m_decoder.HideLine();
        m_editHeld.append(line);
        // The text's lines are held back until each is read, so none shows.
        m_decoder.holdLines = true;
        return false;
    case LocalEditReader::Result::Finished:
        m_decoder.HideLine();
        m_decoder.holdLines = false;
        m_editHeld.clear();
        m_fx.OpenLocalEdit(m_localEdit.TakeEdit());
        return false;
    }
    return true;
}

void ConversationRouter::ReleaseLocalEdit(const QString& why)
{
    m_decoder.holdLines = false;
    m_localEdit.ConnectionLost(); // forgets the edit
    const QStringList held = std::exchange(m_editHeld, {});
    m_fx.AddDebug(QStringLiteral("The local edit never ended (%1): its %2 line(s) shown as text").arg(why).arg(held.size()));
    m_fx.ShowReleasedLines(held);
    // What the edit swallowed may have been replies of ours: the readers see it now.
    for (qsizetype i = 1; i < held.size(); ++i) {
        QString line = held.at(i);
        if (m_localEdit.Reading())
            break;
        if (!m_objectQueries.isEmpty() && ReadObjectQuery(line))
            continue;
        if (!m_fetches.isEmpty() && ReadFetch(line))
            continue;
        if (!m_owed.empty() && ReadOwed(line))
            continue;
        if (m_resting)
            Rest(line);
    }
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
    // The oldest reply owed reads first. An upload whose "Verb programmed."
    // is being checked against the server's copy stands aside for the replies
    // behind it, but still takes its own late lines.
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        Owed& owed = *it;
        if (owed.kind == Reader::Compile && owed.confirming) {
            if (ReadConfirming(owed, line))
                return true;
            continue;
        }
        return ReadOwedBy(owed, line);
    }
    return false;
}

bool ConversationRouter::ReadOwedBy(Owed& owed, const QString& line)
{
    switch (owed.kind) {
    case Reader::Verbs:
        return ReadVerbs(owed, line);
    case Reader::Compile:
        return ReadCompile(owed, line);
    case Reader::EditAnswer:
        return ReadEditAnswer(owed, line);
    case Reader::None:
    case Reader::Resting:
        break;
    }
    Finish(owed.id);
    return false;
}

void ConversationRouter::PopOwed()
{
    if (!m_owed.empty())
        m_owed.pop_front();
}

void ConversationRouter::Finish(quint64 owedId)
{
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        if (it->id == owedId) {
            m_owed.erase(it);
            return;
        }
    }
}

ConversationRouter::Owed* ConversationRouter::FindOwed(quint64 owedId)
{
    for (Owed& o : m_owed) {
        if (o.id == owedId)
            return &o;
    }
    return nullptr;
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
    if (!cmd.token.isEmpty()) {
        // A name query: its reply names it, wherever it comes.
        ObjectQuery q;
        q.kind = ObjectQuery::Kind::Name;
        q.asked = cmd.obj;
        m_objectQueries.insert(cmd.token, q);
        return;
    }
    if (cmd.kind == Reader::None) {
        if (cmd.users)
            UserCommand(now, cmd.text);
        return;
    }
    Owed owed;
    owed.id = ++m_nextOwed;
    owed.kind = cmd.kind;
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
        if (it->kind == Reader::Verbs
            && Clock::WholeSecondsBetween(now, qMax(quietSince, it->leftAt)) >= kQueryGiveUpSeconds) {
            m_fx.AddDebug(QStringLiteral("No reply to the verb listing"));
            it = m_owed.erase(it);
        } else {
            ++it;
        }
    }

    // A check before an upload that is never answered must not leave F5 waiting for ever.
    QList<QString> late;
    for (auto it = m_fetches.constBegin(); it != m_fetches.constEnd(); ++it) {
        if (it->quietTab && !it->confirms && Clock::WholeSecondsBetween(now, it->sentAt) >= kCheckGiveUpSeconds)
            late << it.key();
    }
    for (const QString& token : late) {
        const PendingFetch f = m_fetches.take(token);
        m_fx.ServerCopy(f.quietTab, nullptr,
                        QStringLiteral("the server did not answer in %1 s").arg(kCheckGiveUpSeconds));
    }

    if (m_localEdit.Reading()) {
        if (Clock::WholeSecondsBetween(now, m_decoder.lastdata) >= kLocalEditQuietSeconds)
            ReleaseLocalEdit(QStringLiteral("the server went quiet before its \".\""));
        else if (Clock::WholeSecondsBetween(now, m_editStartedAt) >= kLocalEditMaxSeconds)
            ReleaseLocalEdit(QStringLiteral("no \".\" in %1 s").arg(kLocalEditMaxSeconds));
    }
}

void ConversationRouter::ConnectionOpened()
{
    m_linesOnConnection = 0;
    m_connectedSeen = false;
    m_afterConnected = false;
    m_editsExpected.clear();
    m_mcp.Reset();
}

void ConversationRouter::LoggedIn()
{
    m_resting = true;
}

void ConversationRouter::UserCommand(qint64 now, const QString& text)
{
    m_userAt = now;
    if (StartsServerEditor(text))
        m_editsExpected.push_back(now);
}

void ConversationRouter::ConnectionLost()
{
    // A text cut off by the drop opens as far as it came, marked incomplete.
    m_decoder.holdLines = false;
    m_editsExpected.clear();
    m_editHeld.clear();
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
        if (f.confirms)
            continue; // its upload was told above
        if (f.quietTab)
            m_fx.ServerCopy(f.quietTab, nullptr, QStringLiteral("the connection closed"));
        else
            m_fx.Notice(QStringLiteral("Not fetched: the connection closed before the server sent ") + f.obj
                        + QLatin1Char(':') + f.verb);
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
        if (owed.kind == Reader::Verbs)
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
        if (f.quietTab && !f.confirms)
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
    for (const ObjectQuery& q : m_objectQueries)
        n += q.kind == ObjectQuery::Kind::Name ? 1 : 0;
    for (const QueuedCommand& cmd : m_queued)
        n += cmd.token.isEmpty() ? 0 : 1;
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
    m_queued.insert(tag, {kind, obj, users, users ? text : QString(), QString()});
    m_fx.Queue(text, tag);
    return tag;
}

// ---------------------------------------------------------------- verb list

void ConversationRouter::GetVerbs(const QString& obj)
{
    QueueOurs(QStringLiteral("@verbs ") + obj, Reader::Verbs);
}

bool ConversationRouter::ReadVerbs(Owed& owed, const QString& line)
{
    if (IsForeignTracebackLine(line))
        return false;
    Finish(owed.id);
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
        if (!cmd.token.isEmpty() && cmd.obj == obj)
            return;
    }
    for (const ObjectQuery& q : std::as_const(m_objectQueries)) {
        if (q.kind == ObjectQuery::Kind::Name && q.asked == obj)
            return;
    }
    // The reply names the query by a token of the session, so a late reply
    // (or another player's print) is never read as another object's name.
    const QString token = NextToken();
    const int tag = QueueOurs(QStringLiteral(";{") + MooStringLiteral(token) + QStringLiteral(", `")
                                  + obj + QStringLiteral(".name ! ANY'}"),
                              Reader::None, obj);
    m_queued[tag].token = token;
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

bool ConversationRouter::FetchQuietly(quint64 tab, const QString& obj, const QString& verb)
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
    fetch.sentAt = Clock::Now();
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
    if (fetch.confirms) {
        Confirmed(fetch.confirms, &reply);
        return true;
    }
    if (fetch.quietTab) {
        m_fx.ServerCopy(fetch.quietTab, &reply, QString());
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
    case ObjectQuery::Kind::Name: {
        const MooValue::Items& items = value.AsList();
        if (items.size() == 2 && items[1].IsStr()) {
            m_names.SetValue(query.asked, items[1].AsStr());
            m_fx.VerbListChanged();
        } else {
            // An error (no such object, no permission): rather no name than a wrong one.
            m_fx.AddDebug(QStringLiteral("Name not found."));
        }
        break;
    }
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
    owed.id = ++m_nextOwed;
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
    Finish(owed.id);
    m_fx.EditAnswered(tab, line);
    return false;
}

void ConversationRouter::Uploaded(quint64 tab, const QString& text)
{
    m_resting = true;
    Owed owed;
    owed.id = ++m_nextOwed;
    owed.kind = Reader::Compile;
    owed.tab = tab;
    owed.text = text;
    m_owed.push_back(owed);
}

bool ConversationRouter::ReadCompile(Owed& owed, const QString& line)
{
    const CompileLine reply = ReadCompileLine(line);
    const quint64 tab = owed.tab;
    // The server prints its verdict and errors only after "Now programming"
    // or "Now ignoring code": such lines before it are someone else's.
    m_fx.AddDebug(line);
    if (!owed.started && reply.kind != CompileLine::Kind::Start) {
        if (reply.kind != CompileLine::Kind::Other)
            m_fx.AddDebug(QStringLiteral("Not the upload's: it has not begun"));
        owed.lastOther = line;
        return false;
    }
    switch (reply.kind) {
    case CompileLine::Kind::Start:
        if (owed.started) {
            // A second start cannot be this upload's: a later one's, or a print.
            owed.lastOther = line;
            return false;
        }
        owed.started = true;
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
        Finish(owed.id);
        // Error lines are on show already; any other refusal says what happened.
        if (!errorsShown) {
            m_fx.SetStack(QStringLiteral("Compile Error\n") + (reason.isEmpty() ? line : reason));
            m_fx.CompileRefused(tab, line, reason);
            m_fx.ShowMessage({reason.isEmpty() ? line : line + QStringLiteral("\r\n") + reason,
                              RouterMessage::Kind::Error, false});
        } else {
            m_fx.CompileRefused(tab, line, QString());
        }
        return true;
    }
    case CompileLine::Kind::Programmed: {
        owed.verdict = line;
        // Believed only once the server's copy agrees: any player can print
        // "Verb programmed.". The copy is asked for now, so its answer comes
        // after everything the server says about this upload.
        QString obj, verb;
        const QString header = owed.text.section(QLatin1Char('\n'), 0, 0);
        QString token;
        if (parseVerb(header, obj, verb) && !SafeForm::HasControlChar(obj) && !SafeForm::HasControlChar(verb))
            token = SendFetch(obj, verb);
        if (token.isEmpty()) {
            // Nothing to look at: the verdict is all there is.
            Confirmed(owed.id, nullptr);
            return true;
        }
        owed.confirming = true;
        PendingFetch fetch{obj, verb, 0, ShowHow::Mark};
        fetch.quietTab = tab;
        fetch.confirms = owed.id;
        fetch.sentAt = Clock::Now();
        m_fetches.insert(token, fetch);
        return true;
    }
    case CompileLine::Kind::Other:
        break;
    }
    owed.lastOther = line;
    // Not part of the verdict (a background task's traceback, say): the resting reader's.
    return false;
}

bool ConversationRouter::ReadConfirming(Owed& owed, const QString& line)
{
    if (owed.closed)
        return false;
    const CompileLine reply = ReadCompileLine(line);
    switch (reply.kind) {
    case CompileLine::Kind::Start:
        // The next upload has begun: nothing more of this one's can come.
        owed.closed = true;
        return false;
    case CompileLine::Kind::Programmed:
        m_fx.AddDebug(QStringLiteral("A second \"Verb programmed.\" for one upload (one was not the server's)"));
        return true;
    case CompileLine::Kind::Error:
    case CompileLine::Kind::NotProgrammed:
    case CompileLine::Kind::Ignored:
        // The server's own verdict, after a printed "Verb programmed.".
        m_fx.AddDebug(QStringLiteral("The upload's verdict after a \"Verb programmed.\" that was not the server's"));
        owed.confirming = false;
        return ReadCompile(owed, line);
    case CompileLine::Kind::Other:
        break;
    }
    return false;
}

void ConversationRouter::Confirmed(quint64 owedId, const FetchReply* reply)
{
    Owed* owed = FindOwed(owedId);
    // Refused meanwhile (the server's own verdict came after a printed one).
    if (!owed || owed->kind != Reader::Compile)
        return;
    const quint64 tab = owed->tab;
    const QString uploaded = owed->text;
    const QString verdict = owed->verdict;
    Finish(owedId);
    const QString test = m_fx.CompileDone(tab, uploaded, verdict, reply);
    if (!test.isEmpty()) {
        QueueOurs(test, Reader::None, {}, true);
        m_getstack = false;
    }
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
    // The header as @program reads it (a name with a quote is quoted), and the
    // doc string as a literal, so no name can break the code line.
    QueueOurs(UploadBuilder::ServerHeader(VerbReference::Header(obj, verb)), Reader::None);
    QueueOurs(MooStringLiteral(reference) + QLatin1Char(';'), Reader::None);
    QueueOurs(QStringLiteral("."), Reader::None);
    // No reply to watch for: the fetch waits until the queue is empty and the server quiet.
    m_fx.Defer([this, obj, verb] { Fetch(obj, verb, kNewVerbLine, ShowHow::Open); });
}
