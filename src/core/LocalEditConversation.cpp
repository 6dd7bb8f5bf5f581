/*
 * Accepts a LambdaCore local edit only as the answer to an editor command the user typed.
 * UserCommand queues the time of each such command, and Read uses up one queued time per header,
 * then feeds the edit through LocalEditReader while hiding and holding back its lines. Tick ends
 * an edit that stalls, and ConnectionLost ends one that is cut off. Lines for which Read returns
 * false are left to the caller.
 */
#include "LocalEditConversation.h"

#include "Clock.h"
#include "Conversation.h"

LocalEditEffects::~LocalEditEffects() = default;

LocalEditConversation::LocalEditConversation(LineControl& lines, LocalEditEffects& effects)
    : m_lines(lines)
    , m_fx(effects)
{
}

bool LocalEditConversation::StartsServerEditor(const QString& command)
{
    // LambdaCore's editor commands, as its verbs are named ("*": the rest may be left off).
    static const char* const kEditorVerbs[] = {
        "@edit", "@notedit", "@listedit", "@pedit", "@send", "@answer", "@repl*y", "@gripe", "@typo", "@bug",
        "@suggest*ion", "@idea", "@comment", "@quickr*eply", "@qreply", "@quick*send", "@qsend",
    };
    // Only the first blank-separated word counts, lowercased, so "@Edit foo" matches "@edit"; a
    // command of blanks alone gives an empty word and starts no editor.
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
        // A starred pattern takes any prefix of the whole verb at least as long as the part before
        // "*": for "@suggest*ion" star is 8, so "@suggest" and "@suggestio" match, but "@sugges"
        // (7 characters) and "@suggestions" do not.
        if (word.size() >= star && whole.startsWith(word))
            return true;
    }
    return false;
}

void LocalEditConversation::UserCommand(qint64 now, const QString& text)
{
    if (StartsServerEditor(text))
        m_expected.push_back(now);
}

bool LocalEditConversation::Read(const QString& line, qint64 now)
{
    if (!m_reader.Reading()) {
        if (!LocalEditing::ReadHeader(line))
            return false;
        // Only the answer to an editor command the user typed, one edit per command.
        while (!m_expected.empty() && Clock::WholeSecondsBetween(now, m_expected.front()) >= kAnswerSeconds)
            m_expected.pop_front();
        // Queued commands kAnswerSeconds or more old were just discarded; with none left, the
        // header is handed back for the caller to show as text.
        if (m_expected.empty()) {
            m_fx.AddDebug(QStringLiteral("A local edit header that answers no editor command of yours: shown as text"));
            // The notice appears at most once every 60 seconds (zero means none shown yet), while
            // the debug line goes out for every such header.
            if (m_unaskedNoticeAt == 0 || Clock::WholeSecondsBetween(now, m_unaskedNoticeAt) >= 60) {
                m_unaskedNoticeAt = now;
                m_fx.Notice(QStringLiteral("A local edit arrived that no command of yours asked for; it is shown "
                                           "as text (another player may have printed it)."));
            }
            return false;
        }
        // Each header uses up the oldest queued command still in time, so two @edit commands can
        // be answered by at most two edits.
        m_expected.pop_front();
        m_startedAt = now;
        m_held.clear();
    }
    // The header itself goes through Feed too, so it becomes the first line in m_held.
    switch (m_reader.Feed(line)) {
    case LocalEditReader::Result::NotMine:
        return false;
    case LocalEditReader::Result::Taken:
        m_lines.HideLine();
        m_held.append(line);
        // The text's lines are held back until each is read, so none shows.
        m_lines.HoldLines(true);
        return true;
    case LocalEditReader::Result::Finished:
        m_lines.HideLine();
        m_lines.HoldLines(false);
        m_held.clear();
        m_fx.OpenLocalEdit(m_reader.TakeEdit());
        return true;
    }
    return false;
}

QStringList LocalEditConversation::Tick(qint64 now, qint64 quietSince)
{
    if (!m_reader.Reading())
        return {};
    // Either bound ends the edit: kQuietSeconds with no line since quietSince, or kMaxSeconds
    // since the header even while lines still arrive.
    if (Clock::WholeSecondsBetween(now, quietSince) >= kQuietSeconds)
        return Release(QStringLiteral("the server went quiet before its \".\""));
    if (Clock::WholeSecondsBetween(now, m_startedAt) >= kMaxSeconds)
        return Release(QStringLiteral("no \".\" in %1 s").arg(kMaxSeconds));
    return {};
}

QStringList LocalEditConversation::Release(const QString& why)
{
    m_lines.HoldLines(false);
    // Its return value is ignored, so the unfinished edit is not opened, and the reader stops
    // reading.
    m_reader.ConnectionLost(); // forgets the edit
    const QStringList held = std::exchange(m_held, {});
    m_fx.AddDebug(QStringLiteral("The local edit never ended (%1): its %2 line(s) shown as text").arg(why).arg(held.size()));
    m_fx.ShowReleasedLines(held);
    // What the edit swallowed after its header may have been replies of ours.
    return held.mid(1);
}

void LocalEditConversation::ConnectionLost()
{
    m_lines.HoldLines(false);
    m_expected.clear();
    m_held.clear();
    // Unlike Release, a drop opens whatever the reader had, marked incomplete, instead of showing
    // held lines as text; queued commands are cleared because a new connection cannot answer them.
    if (std::optional<LocalEdit> cut = m_reader.ConnectionLost())
        m_fx.OpenLocalEdit(*cut);
}
