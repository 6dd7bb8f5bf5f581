#pragma once
// The mirror's crawl as a conversation with the server: one evaluation in
// flight at a time, each reply known by its token (so it is kept out of the
// terminal and read wherever it comes), asked again when the connection
// closes or no reply comes in a long while, and paused whenever the caller
// says the server should not be asked now (no connection, a dump being
// recorded, an action waiting for a quiet server). The crawl itself
// (MirrorCrawl) decides what to ask.
#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

#include "Conversation.h"
#include "MirrorCrawl.h"

// What the crawl makes happen outside it.
class MirrorCrawlEffects {
public:
    virtual ~MirrorCrawlEffects();
    // Whether an evaluation may go to the server now.
    virtual bool MayAsk() const = 0;
    // The evaluation goes to the server now; false when it could not.
    virtual bool SendLine(const QString& line) = 0;
    // A reply was taken (the progress moved), or the crawl was asked again.
    virtual void CrawlProgressed() = 0;
    // The crawl is done, cancelled or failed for good (state() says which).
    virtual void CrawlEnded() = 0;
};

class MirrorConversation : public TokenConversation {
public:
    // No reply this long after an evaluation left: it is asked again.
    static constexpr int kGiveUpSeconds = 180;
    // A failed evaluation is asked again this often before the crawl gives up.
    static constexpr int kMostRetries = 3;

    MirrorConversation(MirrorCrawlEffects& effects, std::function<QString()> nextToken);
    ~MirrorConversation() override;

    // A new crawl; known: the mirror as it is, whose unchanged code is kept.
    void Start(MirrorImage known, MirrorCrawlOptions options);
    // A crawl saved by SaveState goes on; false when state is no saved crawl.
    bool Resume(const QByteArray& state, MirrorImage known, QString* error = nullptr);
    void Cancel();
    // The crawl as it stands, to go on with in another run; empty when none runs.
    QByteArray SaveState() const;

    bool Running() const;
    // The crawl of now or the last one; null before the first.
    const MirrorCrawl* Crawl() const { return m_crawl.get(); }
    MirrorCrawl* Crawl() { return m_crawl.get(); }

    // Sends the next evaluation when none is awaited and MayAsk allows it.
    void Pump();

    // TokenConversation
    bool Owns(const QString& token) const override;
    void ReadReply(const QString& token, const QString& line) override;
    void Tick(qint64 now) override;
    void ConnectionLost() override;

private:
    MirrorCrawlEffects& m_fx;
    std::function<QString()> m_nextToken;
    std::unique_ptr<MirrorCrawl> m_crawl;
    qint64 m_sentAt = -1; // the first tick after the awaited evaluation left (-1: none seen yet)
    int m_retries = 0;
    QSet<QString> m_given; // tokens of evaluations given up: their late replies are dropped
};
