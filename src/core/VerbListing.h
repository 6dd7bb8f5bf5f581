#pragma once
// The verb listing ("@verbs obj"): its one-line reply, read in the order of
// owed replies, replaces the object's verbs in the verb list. A listing
// whose reply does not come in a long silence is given up, so a lost reply
// cannot hold the queue for ever.
#include <QString>
#include <deque>

#include "Conversation.h"
#include "VerbList.h"

// What a listing makes happen outside it.
class VerbListingEffects {
public:
    virtual ~VerbListingEffects();
    virtual void AddDebug(const QString& line) = 0;
    virtual void ShowMessage(const RouterMessage& message) = 0;
    // The verb list or the names changed.
    virtual void VerbListChanged() = 0;
};

class VerbListing : public OwedReader {
public:
    // What a listing asks of the router.
    class Host {
    public:
        virtual ~Host();
        // The reply owed under id is complete, or will not come.
        virtual void Answered(quint64 id) = 0;
        // The name of obj is wanted beside its verbs.
        virtual void AskName(const QString& obj) = 0;
    };

    static constexpr int kGiveUpSeconds = 30;

    VerbListing(VerbListingEffects& effects, Host& host);

    static QString Command(const QString& obj);

    // A listing's command left at now; its reply is owed under id.
    void Left(quint64 id, qint64 now);
    bool Read(quint64 id, const QString& line) override;
    // Listings whose reply has not come after this silence are given up.
    void Tick(qint64 now, qint64 quietSince);
    // The connection closed: no reply owed will come.
    void ConnectionLost() { m_owed.clear(); }
    int Owed() const { return int(m_owed.size()); }

    const VerbList& List() const { return m_verbs; }
    VerbList& List() { return m_verbs; }

private:
    struct Listing {
        quint64 id = 0;
        qint64 leftAt = 0;
    };
    void Finish(quint64 id);

    VerbListingEffects& m_fx;
    Host& m_host;
    std::deque<Listing> m_owed;
    VerbList m_verbs;
};
