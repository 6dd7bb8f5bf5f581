/*
 * Runs a MirrorCrawl over the connection, with at most one evaluation awaited at a time. Pump asks
 * the crawl for a command under a fresh token and sends it. ReadReply hands the awaited reply to
 * the crawl and pumps again. Tick gives up a silent evaluation, and ConnectionLost asks it again
 * later. Tokens of given-up or cancelled evaluations stay in m_given, so their late replies are
 * still owned, kept out of the terminal and dropped.
 */
#include "MirrorConversation.h"

#include "MooValue.h"

MirrorCrawlEffects::~MirrorCrawlEffects() = default;

// nextToken gives each evaluation its token. An empty token makes the crawl send nothing.
MirrorConversation::MirrorConversation(MirrorCrawlEffects& effects, std::function<QString()> nextToken)
    : m_fx(effects)
    , m_nextToken(std::move(nextToken))
{
}

MirrorConversation::~MirrorConversation() = default;

// Any earlier crawl is replaced. The first command, the probe, goes out at once if MayAsk allows
// it.
void MirrorConversation::Start(MirrorImage known, MirrorCrawlOptions options)
{
    m_crawl = std::make_unique<MirrorCrawl>(std::move(known), options);
    m_sentAt = -1;
    m_retries = 0;
    Pump();
}

bool MirrorConversation::Resume(const QByteArray& state, MirrorImage known, QString* error)
{
    // On a failed restore, the current crawl, if any, stays as it was.
    std::unique_ptr<MirrorCrawl> crawl = MirrorCrawl::Restore(state, std::move(known), error);
    if (!crawl)
        return false;
    m_crawl = std::move(crawl);
    m_sentAt = -1;
    m_retries = 0;
    // A restored crawl that is done, cancelled or failed ends at once without asking anything.
    if (m_crawl->state() != MirrorCrawl::State::Running) {
        m_fx.CrawlEnded();
        return true;
    }
    Pump();
    return true;
}

void MirrorConversation::Cancel()
{
    if (!Running())
        return;
    // Its reply may still come: it is dropped, not shown.
    if (!m_crawl->Awaited().isEmpty())
        m_given.insert(m_crawl->Awaited());
    m_crawl->Cancel();
    m_fx.CrawlEnded();
}

QByteArray MirrorConversation::SaveState() const
{
    return Running() ? m_crawl->SaveState() : QByteArray();
}

bool MirrorConversation::Running() const
{
    return m_crawl && m_crawl->state() == MirrorCrawl::State::Running;
}

void MirrorConversation::Pump()
{
    // Only one evaluation is ever awaited, so Pump does nothing while a reply is due.
    if (!Running() || !m_crawl->Awaited().isEmpty() || !m_fx.MayAsk())
        return;
    const QString token = m_nextToken();
    const QString command = m_crawl->Next(token);
    if (command.isEmpty()) {
        // Nothing was left to ask: the last reply finished it.
        if (m_crawl->state() != MirrorCrawl::State::Running)
            m_fx.CrawlEnded();
        return;
    }
    // The give-up clock starts again at the next Tick after sending.
    m_sentAt = -1;
    if (!m_fx.SendLine(command))
        m_crawl->Retry(); // asked again once the server may be asked
}

bool MirrorConversation::Owns(const QString& token) const
{
    // A late reply to an evaluation given up is still ours: it stays out of the terminal.
    return m_crawl && !token.isEmpty()
        && (m_crawl->Awaited() == token || m_given.contains(token));
}

void MirrorConversation::ReadReply(const QString& token, const QString& line)
{
    // Only called for an owned token, so m_crawl exists. A token other than the awaited one
    // belongs to a given-up evaluation: its reply is dropped and the token forgotten.
    if (m_crawl->Awaited() != token) {
        m_given.remove(token);
        return;
    }
    // An unreadable reply becomes an empty value and still goes through Take's token check rather
    // than being skipped.
    const MooValue value = ReadEvalReply(line).value_or(MooValue());
    switch (m_crawl->Take(value)) {
    case MirrorCrawl::Reply::Taken:
        // Retries count failures in a row, so a taken reply starts the count again.
        m_retries = 0;
        m_fx.CrawlProgressed();
        if (m_crawl->state() != MirrorCrawl::State::Running) {
            m_fx.CrawlEnded();
            return;
        }
        Pump();
        return;
    case MirrorCrawl::Reply::NotOurs:
        // Not a reply of the crawl's form: asked again.
        m_crawl->Retry();
        break;
    case MirrorCrawl::Reply::Failed:
        // Example with kMostRetries 3: failures one to three are asked again, and the fourth ends
        // the crawl in the Failed state.
        if (++m_retries > kMostRetries) {
            m_fx.CrawlEnded();
            return;
        }
        m_crawl->Retry();
        break;
    }
    m_fx.CrawlProgressed();
    Pump();
}

void MirrorConversation::Tick(qint64 now)
{
    if (!Running())
        return;
    const QString awaited = m_crawl->Awaited();
    if (!awaited.isEmpty()) {
        // Times are in milliseconds. Example: the first tick after sending at 1000 sets m_sentAt,
        // and the evaluation is given up from 181000 on.
        if (m_sentAt < 0)
            m_sentAt = now;
        if (now - m_sentAt < qint64(kGiveUpSeconds) * 1000)
            return;
        // The given-up token stays owned, and Retry frees the crawl to ask the same request again
        // under a new token.
        m_given.insert(awaited);
        m_crawl->Retry();
    }
    // With nothing awaited, a tick also restarts a crawl paused by MayAsk or by a failed send.
    Pump();
}

void MirrorConversation::ConnectionLost()
{
    // No reply comes on a closed connection.
    m_given.clear();
    // The awaited request goes back to the crawl. It is sent by a later Pump, once MayAsk allows
    // it.
    if (Running() && !m_crawl->Awaited().isEmpty())
        m_crawl->Retry();
}
