#include "CompileVerdicts.h"

#include "CompileReply.h"
#include "VerbReference.h"

CompileEffects::~CompileEffects() = default;
CompileVerdicts::Host::~Host() = default;

CompileVerdicts::CompileVerdicts(CompileEffects& effects, Host& host)
    : m_fx(effects)
    , m_host(host)
{
}

void CompileVerdicts::Uploaded(quint64 id, quint64 tab, const QString& text)
{
    Upload upload;
    upload.id = id;
    upload.tab = tab;
    upload.text = text;
    m_uploads.push_back(upload);
}

CompileVerdicts::Upload* CompileVerdicts::Find(quint64 id)
{
    for (Upload& u : m_uploads) {
        if (u.id == id)
            return &u;
    }
    return nullptr;
}

const CompileVerdicts::Upload* CompileVerdicts::Find(quint64 id) const
{
    for (const Upload& u : m_uploads) {
        if (u.id == id)
            return &u;
    }
    return nullptr;
}

void CompileVerdicts::Finish(quint64 id)
{
    std::erase_if(m_uploads, [id](const Upload& u) { return u.id == id; });
    m_host.Answered(id);
}

bool CompileVerdicts::Read(quint64 id, const QString& line)
{
    Upload* upload = Find(id);
    return upload && ReadVerdict(*upload, line);
}

bool CompileVerdicts::StandsAside(quint64 id) const
{
    const Upload* upload = Find(id);
    return upload && upload->confirming;
}

bool CompileVerdicts::ReadVerdict(Upload& upload, const QString& line)
{
    const CompileLine reply = ReadCompileLine(line);
    const quint64 tab = upload.tab;
    // The server prints its verdict and errors only after "Now programming"
    // or "Now ignoring code": such lines before it are someone else's.
    m_fx.AddDebug(line);
    if (!upload.started && reply.kind != CompileLine::Kind::Start) {
        if (reply.kind != CompileLine::Kind::Other)
            m_fx.AddDebug(QStringLiteral("Not the upload's: it has not begun"));
        upload.lastOther = line;
        return false;
    }
    switch (reply.kind) {
    case CompileLine::Kind::Start:
        if (upload.started) {
            // A second start cannot be this upload's: a later one's, or a print.
            upload.lastOther = line;
            return false;
        }
        upload.started = true;
        // What the server said just before is why it refuses, if it does.
        upload.reason = upload.lastOther;
        return true;
    case CompileLine::Kind::Error:
        ++upload.errors;
        m_fx.SetStack(QStringLiteral("Compile Error\n") + reply.message);
        m_fx.CompileError(tab, reply.line, reply.message);
        m_fx.AddDebug(QStringLiteral("Error found: ") + reply.message);
        return true;
    case CompileLine::Kind::NotProgrammed:
    case CompileLine::Kind::Ignored: {
        const QString reason = upload.reason;
        const bool errorsShown = reply.kind == CompileLine::Kind::NotProgrammed && upload.errors > 0;
        Finish(upload.id);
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
        upload.verdict = line;
        // Believed only once the server's copy agrees: any player can print
        // "Verb programmed.". The copy is asked for now, so its answer comes
        // after everything the server says about this upload.
        QString obj, verb;
        const QString header = upload.text.section(QLatin1Char('\n'), 0, 0);
        if (ParseVerbText(header, obj, verb) && m_host.ReadServerCopy(upload.id, tab, obj, verb)) {
            upload.confirming = true;
            return true;
        }
        // Nothing to look at: the verdict is all there is.
        CopyRead(upload.id, nullptr);
        return true;
    }
    case CompileLine::Kind::Other:
        break;
    }
    upload.lastOther = line;
    // Not part of the verdict (a background task's traceback, say): the resting reader's.
    return false;
}

bool CompileVerdicts::ReadAside(quint64 id, const QString& line)
{
    Upload* upload = Find(id);
    if (!upload || upload->closed)
        return false;
    const CompileLine reply = ReadCompileLine(line);
    switch (reply.kind) {
    case CompileLine::Kind::Start:
        // The next upload has begun: nothing more of this one's can come.
        upload->closed = true;
        return false;
    case CompileLine::Kind::Programmed:
        m_fx.AddDebug(QStringLiteral("A second \"Verb programmed.\" for one upload (one was not the server's)"));
        return true;
    case CompileLine::Kind::Error:
    case CompileLine::Kind::NotProgrammed:
    case CompileLine::Kind::Ignored:
        // The server's own verdict, after a printed "Verb programmed.".
        m_fx.AddDebug(QStringLiteral("The upload's verdict after a \"Verb programmed.\" that was not the server's"));
        upload->confirming = false;
        return ReadVerdict(*upload, line);
    case CompileLine::Kind::Other:
        break;
    }
    return false;
}

void CompileVerdicts::CopyRead(quint64 id, const FetchReply* reply)
{
    const Upload* upload = Find(id);
    // Refused meanwhile (the server's own verdict came after a printed one).
    if (!upload)
        return;
    const quint64 tab = upload->tab;
    const QString uploaded = upload->text;
    const QString verdict = upload->verdict;
    Finish(id);
    const QString test = m_fx.CompileDone(tab, uploaded, verdict, reply);
    if (!test.isEmpty())
        m_host.QueueTest(test);
}

void CompileVerdicts::ConnectionLost()
{
    const std::deque<Upload> uploads = std::exchange(m_uploads, {});
    for (const Upload& u : uploads)
        m_fx.CompileRefused(u.tab, QString(), QString());
}
