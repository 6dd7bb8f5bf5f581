#include "FetchConversation.h"

#include "Clock.h"
#include "MooValue.h"
#include "SafeForm.h"
#include "UploadBuilder.h"
#include "VerbFetch.h"
#include "VerbReference.h"

FetchEffects::~FetchEffects() = default;
FetchConversation::Host::~Host() = default;

FetchConversation::FetchConversation(FetchEffects& effects, Host& host)
    : m_fx(effects)
    , m_host(host)
{
}

void FetchConversation::FindVerb(const QString& obj, const QString& verb, int lno, ShowHow how)
{
    if (obj == QLatin1String("#-1"))
        return;
    if (m_fx.SelectVerbLine(obj, verb, lno, how))
        return;
    Fetch(obj, verb, lno, how);
}

bool FetchConversation::Sendable(const QString& obj, const QString& verb)
{
    // The server ends a command at a bare CR: such a reference would send a second command.
    if (!SafeForm::HasControlChar(obj) && !SafeForm::HasControlChar(verb))
        return true;
    m_fx.AddDebug(QStringLiteral("Not fetched: the verb reference holds a control character"));
    return false;
}

QString FetchConversation::Send(const QString& obj, const QString& verb)
{
    m_host.BeginReading();
    const QString token = m_host.NextToken();
    return m_fx.SendLine(VerbFetch::Command(obj, verb, token)) ? token : QString();
}

void FetchConversation::Fetch(const QString& obj, const QString& verb, int lno, ShowHow how)
{
    if (!Sendable(obj, verb))
        return;
    // A fetch that could not leave is owed no reply.
    const QString token = Send(obj, verb);
    if (!token.isEmpty())
        m_fetches.insert(token, {obj, verb, lno, how});
    else
        m_fx.Notice(QStringLiteral("Not fetched, not connected: ") + obj + QLatin1Char(':') + verb);
}

bool FetchConversation::FetchQuietly(quint64 tab, const QString& obj, const QString& verb)
{
    return Sendable(obj, verb) && SendQuiet(tab, 0, obj, verb);
}

bool FetchConversation::FetchToConfirm(quint64 upload, quint64 tab, const QString& obj, const QString& verb)
{
    // Not said: without the copy the verdict is all there is.
    if (SafeForm::HasControlChar(obj) || SafeForm::HasControlChar(verb))
        return false;
    return SendQuiet(tab, upload, obj, verb);
}

bool FetchConversation::SendQuiet(quint64 tab, quint64 confirms, const QString& obj, const QString& verb)
{
    const QString token = Send(obj, verb);
    if (token.isEmpty())
        return false;
    Pending fetch{obj, verb, 0, ShowHow::Mark};
    fetch.quietTab = tab;
    fetch.confirms = confirms;
    fetch.sentAt = Clock::Now();
    m_fetches.insert(token, fetch);
    return true;
}

void FetchConversation::NewVerb(const QString& definition, const QString& obj, const QString& verb)
{
    const QString reference = obj + QLatin1Char(':') + verb;
    m_host.QueueOwn(QStringLiteral("@verb ") + definition);
    // The header as @program reads it (a name with a quote is quoted), and the
    // doc string as a literal, so no name can break the code line.
    m_host.QueueOwn(UploadBuilder::ServerHeader(VerbReference::Header(obj, verb)));
    m_host.QueueOwn(MooStringLiteral(reference) + QLatin1Char(';'));
    m_host.QueueOwn(QStringLiteral("."));
    // No reply to watch for: the fetch waits until the queue is empty and the server quiet.
    m_fx.Defer([this, obj, verb] { Fetch(obj, verb, kNewVerbLine, ShowHow::Open); });
}

void FetchConversation::ReadReply(const QString& token, const QString& line)
{
    const Pending fetch = m_fetches.take(token);
    const std::optional<MooValue> value = ReadEvalReply(line);
    const FetchReply reply = value ? VerbFetch::Read(*value, fetch.obj) : VerbFetch::Read(MooValue(), fetch.obj);
    if (fetch.confirms) {
        m_host.CopyRead(fetch.confirms, &reply);
        return;
    }
    if (fetch.quietTab) {
        m_fx.ServerCopy(fetch.quietTab, &reply, QString());
        return;
    }
    if (reply.kind != FetchReply::Kind::Verb) {
        m_fx.ShowMessage({reply.NotFoundMessage(), RouterMessage::Kind::Information, false});
        return;
    }
    m_fx.ShowFetchedVerb(reply, fetch.lno, fetch.how);
    // The object comes from the server's reply: a name query or a later fetch
    // from the verb list is built from it only when it is an object number.
    if (reply.SafeToSend()) {
        m_host.AskName(reply.object);
        m_host.ListVerb(reply.Reference());
    } else {
        m_fx.AddDebug(QStringLiteral("No name query and no verb list entry: \"%1\" is not an object number")
                          .arg(reply.object));
    }
    m_fx.VerbListChanged();
}

void FetchConversation::Tick(qint64 now)
{
    // A check before an upload that is never answered must not leave F5 waiting for ever.
    QList<QString> late;
    for (auto it = m_fetches.constBegin(); it != m_fetches.constEnd(); ++it) {
        if (it->quietTab && !it->confirms && Clock::WholeSecondsBetween(now, it->sentAt) >= kCheckGiveUpSeconds)
            late << it.key();
    }
    for (const QString& token : late) {
        const Pending f = m_fetches.take(token);
        m_fx.ServerCopy(f.quietTab, nullptr,
                        QStringLiteral("the server did not answer in %1 s").arg(kCheckGiveUpSeconds));
    }
}

void FetchConversation::ConnectionLost()
{
    // Quiet fetches are told too: an upload waiting for its check must not wait for ever.
    const QHash<QString, Pending> fetches = std::exchange(m_fetches, {});
    for (const Pending& f : fetches) {
        if (f.confirms)
            continue; // its upload is told by the verdicts
        if (f.quietTab)
            m_fx.ServerCopy(f.quietTab, nullptr, QStringLiteral("the connection closed"));
        else
            m_fx.Notice(QStringLiteral("Not fetched: the connection closed before the server sent ") + f.obj
                        + QLatin1Char(':') + f.verb);
    }
}

QStringList FetchConversation::Awaiting() const
{
    QStringList what;
    int fetching = 0;
    QString fetched;
    for (const Pending& f : m_fetches) {
        if (f.quietTab && !f.confirms)
            what << QStringLiteral("the server's copy of ") + f.obj + QLatin1Char(':') + f.verb;
        else if (!f.quietTab && ++fetching == 1)
            fetched = f.obj + QLatin1Char(':') + f.verb;
    }
    if (fetching)
        what << (fetching == 1 ? QStringLiteral("fetching ") + fetched : QStringLiteral("fetching %1 verbs").arg(fetching));
    return what;
}
