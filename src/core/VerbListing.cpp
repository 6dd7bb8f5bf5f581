#include "VerbListing.h"

#include "Clock.h"
#include "Traceback.h"
#include "VerbsReply.h"

namespace {

const QString kVerbNotFound = QStringLiteral("Verb not found.");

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

VerbListingEffects::~VerbListingEffects() = default;
VerbListing::Host::~Host() = default;

VerbListing::VerbListing(VerbListingEffects& effects, Host& host)
    : m_fx(effects)
    , m_host(host)
{
}

QString VerbListing::Command(const QString& obj)
{
    return QStringLiteral("@verbs ") + obj;
}

void VerbListing::Left(quint64 id, qint64 now)
{
    m_owed.push_back({id, now});
}

void VerbListing::Finish(quint64 id)
{
    std::erase_if(m_owed, [id](const Listing& l) { return l.id == id; });
    m_host.Answered(id);
}

bool VerbListing::Read(quint64 id, const QString& line)
{
    if (IsForeignTracebackLine(line))
        return false;
    Finish(id);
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
    m_host.AskName(reply.object);
    m_fx.VerbListChanged();
    return true;
}

void VerbListing::Tick(qint64 now, qint64 quietSince)
{
    // A reply that did not come in all this silence will not come: the queue
    // it holds goes on.
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        if (Clock::WholeSecondsBetween(now, qMax(quietSince, it->leftAt)) >= kGiveUpSeconds) {
            m_fx.AddDebug(QStringLiteral("No reply to the verb listing"));
            const quint64 id = it->id;
            it = m_owed.erase(it);
            m_host.Answered(id);
        } else {
            ++it;
        }
    }
}
