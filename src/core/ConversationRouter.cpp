#include "ConversationRouter.h"

#include <QRandomGenerator>

#include "StreamDecoder.h"
#include "VerbFetch.h"

QueueEffects::~QueueEffects() = default;
RouterEffects::~RouterEffects() = default;

ConversationRouter::ConversationRouter(StreamDecoder& decoder, RouterEffects& effects)
    : m_decoder(decoder)
    , m_queue(effects)
    , m_verbs(effects, *this)
    , m_names(effects, *this)
    , m_fetch(effects, *this)
    , m_verdicts(effects, *this)
    , m_savedEdits(effects, *this)
    , m_dump(decoder, effects, *this)
    , m_traceback(effects, *this)
    , m_objects(effects, *this)
    , m_localEdit(*this, effects)
    , m_mcp(*this, effects)
{
    // Another player cannot answer a fetch of ours with code of theirs
    // without knowing this session's number.
    SetFetchTokens(QStringLiteral("tw-%1-").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')), 0);
}

// ---------------------------------------------------------------- lines

bool ConversationRouter::ExamineProtocols(QString& line)
{
    m_mcp.Seen(line);
    // Inside a local edit's text every line is the text's, "#$#" or not.
    if (!m_localEdit.Reading() && m_mcp.Read(line))
        return false;
    return !m_localEdit.Read(line, m_decoder.piecetime);
}

void ConversationRouter::Examine(const QString& received)
{
    QString line = received;
    if (ExamineProtocols(line))
        Route(line);
}

void ConversationRouter::Route(const QString& line)
{
    // A reply that names a query of ours by its token is that query's, wherever it comes.
    if (m_names.Owed() || m_objects.Owed() || m_fetch.Owed() || !m_joined.isEmpty()) {
        const QString token = VerbFetch::TokenOf(line, m_tokenPrefix);
        if (!token.isEmpty()) {
            if (m_names.Owns(token)) {
                m_decoder.HideLine();
                m_names.ReadReply(token, line);
                return;
            }
            if (m_objects.Owns(token)) {
                m_decoder.HideLine();
                m_objects.ReadReply(token, line);
                return;
            }
            if (m_fetch.Owns(token)) {
                m_decoder.HideLine();
                m_fetch.ReadReply(token, line);
                return;
            }
            for (TokenConversation* c : m_joined) {
                if (c->Owns(token)) {
                    m_decoder.HideLine();
                    c->ReadReply(token, line);
                    return;
                }
            }
        }
    }
    if (!m_owed.empty() && ReadOwed(line))
        return;
    if (m_resting)
        m_traceback.Read(line, m_decoder.piecetime);
}

bool ConversationRouter::ReadOwed(const QString& line)
{
    // The oldest reply owed reads first. One that stands aside (an upload
    // whose "Verb programmed." is being checked against the server's copy)
    // lets the replies behind it read, but still takes its own late lines.
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it) {
        const Owed owed = *it;
        if (owed.reader->StandsAside(owed.id)) {
            if (owed.reader->ReadAside(owed.id, line))
                return true;
            continue;
        }
        return owed.reader->Read(owed.id, line);
    }
    return false;
}

// ---------------------------------------------------------------- the order of owed replies

quint64 ConversationRouter::Owe(Reader kind, OwedReader* reader)
{
    const quint64 id = ++m_nextOwed;
    m_owed.push_back({id, kind, reader});
    return id;
}

void ConversationRouter::Answered(quint64 id)
{
    std::erase_if(m_owed, [id](const Owed& o) { return o.id == id; });
}

int ConversationRouter::QueueOurs(const QString& text, Reader kind, bool users)
{
    m_resting = true;
    const int tag = ++m_nextTag;
    m_queued.insert(tag, {kind, users, users ? text : QString()});
    m_queue.Queue(text, tag);
    return tag;
}

void ConversationRouter::Left(int tag, bool sent, qint64 now)
{
    const auto it = m_queued.constFind(tag);
    if (it == m_queued.constEnd())
        return;
    const QueuedCommand cmd = *it;
    m_queued.erase(it);
    // A name query's reply names it, wherever it comes.
    if (m_names.Left(tag, sent))
        return;
    // A command that could not leave is owed no reply.
    if (!sent)
        return;
    switch (cmd.kind) {
    case Reader::Verbs:
        m_verbs.Left(Owe(Reader::Verbs, &m_verbs), now);
        return;
    case Reader::None:
        if (cmd.users)
            UserCommand(now, cmd.text);
        return;
    case Reader::Resting:
    case Reader::Compile:
    case Reader::EditAnswer:
        break; // never queued: owed from the moment they are sent
    }
}

void ConversationRouter::Uploaded(quint64 tab, const QString& text)
{
    m_resting = true;
    m_verdicts.Uploaded(Owe(Reader::Compile, &m_verdicts), tab, text);
}

void ConversationRouter::EditUploaded(quint64 tab)
{
    m_resting = true;
    m_savedEdits.Uploaded(Owe(Reader::EditAnswer, &m_savedEdits), tab);
}

void ConversationRouter::QueueTest(const QString& command)
{
    QueueOurs(command, Reader::None, true);
    m_traceback.Stop();
}

QString ConversationRouter::NextToken()
{
    return m_tokenPrefix + QString::number(++m_tokenSeq);
}

void ConversationRouter::SetFetchTokens(const QString& prefix, int lastNumber)
{
    m_tokenPrefix = prefix;
    m_tokenSeq = lastNumber;
    // The replies are the program's own: held back, and kept out of the terminal.
    m_decoder.replyPrefix = QStringLiteral("=> {\"") + prefix;
}

// ---------------------------------------------------------------- events

void ConversationRouter::Tick(qint64 now)
{
    m_dump.Tick(now);
    // A query whose reply did not come in all this silence will not come: the
    // queue it holds goes on. (Fetches and verdicts hold nothing and wait.)
    m_verbs.Tick(now, m_decoder.lastdata);
    m_fetch.Tick(now);
    // What an edit that never ended swallowed may have been replies of ours:
    // the readers see it now.
    const QStringList released = m_localEdit.Tick(now, m_decoder.lastdata);
    for (const QString& line : released) {
        if (m_localEdit.Reading())
            break;
        Route(line);
    }
    for (TokenConversation* c : QList<TokenConversation*>(m_joined))
        c->Tick(now);
}

void ConversationRouter::ConnectionOpened()
{
    m_mcp.ConnectionOpened();
    m_localEdit.ConnectionOpened();
}

void ConversationRouter::UserCommand(qint64 now, const QString& text)
{
    m_traceback.UserCommand(now);
    m_localEdit.UserCommand(now, text);
}

void ConversationRouter::ConnectionLost()
{
    m_localEdit.ConnectionLost();
    m_mcp.ConnectionLost();
    // The replies owed will not come: each upload's tab is told so.
    m_owed.clear();
    m_verbs.ConnectionLost();
    m_savedEdits.ConnectionLost();
    m_verdicts.ConnectionLost();
    m_names.ConnectionLost();
    m_objects.ConnectionLost();
    m_fetch.ConnectionLost();
    // A traceback cut by the disconnection ends here.
    m_traceback.Stop();
    for (TokenConversation* c : QList<TokenConversation*>(m_joined))
        c->ConnectionLost();
}

void ConversationRouter::Join(TokenConversation* conversation)
{
    if (conversation && !m_joined.contains(conversation))
        m_joined.append(conversation);
}

void ConversationRouter::Leave(TokenConversation* conversation)
{
    m_joined.removeAll(conversation);
}

void ConversationRouter::StartDump(const QString& obj, qint64 now)
{
    m_resting = true;
    m_dump.Start(obj, now);
}

// ---------------------------------------------------------------- state

ConversationRouter::Reader ConversationRouter::Reading() const
{
    if (!m_owed.empty())
        return m_owed.front().kind;
    return m_resting ? Reader::Resting : Reader::None;
}

QString ConversationRouter::Awaiting() const
{
    QStringList what;
    if (m_dump.Recording())
        what << QStringLiteral("recording the dump");
    what << m_fetch.Awaiting();
    if (const int v = m_verdicts.Owed())
        what << (v == 1 ? QStringLiteral("the verdict on an upload") : QStringLiteral("the verdicts on %1 uploads").arg(v));
    bool listing = m_verbs.Owed() > 0;
    for (const QueuedCommand& c : m_queued)
        listing = listing || c.kind == Reader::Verbs;
    if (listing)
        what << QStringLiteral("a verb list");
    if (what.isEmpty())
        return {};
    return QStringLiteral("Waiting: ") + what.join(QStringLiteral(", "));
}

bool ConversationRouter::IsOwnCommand(int tag) const
{
    const auto it = m_queued.constFind(tag);
    return it != m_queued.constEnd() && !it->users;
}

// ---------------------------------------------------------------- LineControl

void ConversationRouter::HideLine()
{
    m_decoder.HideLine();
}

void ConversationRouter::ShowLineAs(const QString& text)
{
    m_decoder.ShowLineAs(text);
}

void ConversationRouter::HoldLines(bool on)
{
    m_decoder.holdLines = on;
}
