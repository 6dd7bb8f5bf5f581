/*
 * Checks one observation of the MOO server, the window's tabs and the local history against what
 * the soak recorded about the lines it typed. The driver first feeds the record through Typed,
 * Discarded, KnownLines and KnownPropertyValues, then calls Check, which reads only that record
 * and the observation. Each typed line carries a token, which is how the line is found again
 * wherever it ends up. Check makes three passes. The first finds typed lines that are lost, the
 * second finds lines that nobody wrote or that changed since they were typed, and the third finds
 * tabs without "*" whose text differs from the server.
 */
#include "SoakOracle.h"

#include <QRegularExpression>

namespace {

// Merge-conflict lines in a tab are neither typed nor known, so the tab pass skips them; "======="
// must match exactly, while the other two need their trailing space.
bool IsMergeMarker(const QString& line)
{
    return line.startsWith(QLatin1String("<<<<<<< ")) || line == QLatin1String("=======")
        || line.startsWith(QLatin1String(">>>>>>> "));
}

// Keeps report lines short: a 100-character line shows as its first 77 characters plus "...",
// which is 80 in all, inside quotes.
QString Shown(const QString& line)
{
    return QLatin1Char('"') + (line.size() > 80 ? line.left(77) + QStringLiteral("...") : line) + QLatin1Char('"');
}

// The code lines of a code tab: between its header and its "." line.
QStringList CodeOfTab(const QStringList& lines)
{
    // With no "@program " line, header stays -1 and the code is read from index 0 up to the first
    // "." line.
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size() && header < 0; ++i) {
        if (lines.at(i).startsWith(QLatin1String("@program ")))
            header = i;
    }
    QStringList code;
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        if (lines.at(i) == QLatin1String("."))
            break;
        // The server keeps no blank line: a new verb's empty first line is
        // not a difference.
        if (!lines.at(i).trimmed().isEmpty())
            code << lines.at(i).trimmed();
    }
    return code;
}

// Trims each line so that indentation or trailing spaces alone never count as a difference between
// a tab and the server.
QStringList Trimmed(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines)
        out << l.trimmed();
    return out;
}

} // namespace

QStringList SoakOracle::TokensIn(const QString& line)
{
    // Word boundaries keep a token from matching inside a longer run of characters; a line holding
    // two tokens yields both, in order, which judge reports as no typed line.
    static const QRegularExpression token(QStringLiteral("\\b(?:soak|carol)-\\d+-\\d+\\b"));
    QStringList out;
    for (auto it = token.globalMatch(line); it.hasNext();)
        out << it.next().captured(0);
    return out;
}

bool SoakOracle::VerbMatches(const QString& names, const QString& name)
{
    // An empty name matches no alias, so a tab whose header gave no verb finds no server verb.
    if (name.isEmpty())
        return false;
    for (const QString& alias : names.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (alias.compare(name, Qt::CaseInsensitive) == 0)
            return true;
        const qsizetype star = alias.indexOf(QLatin1Char('*'));
        if (star < 0) {
            if (alias.compare(name, Qt::CaseInsensitive) == 0)
                return true;
            continue;
        }
        // Example: for the alias "de*lta", prefix is "de" and whole is "delta".
        const QString prefix = alias.left(star);
        const QString whole = prefix + alias.mid(star + 1);
        // "foo*" takes anything that begins with "foo"; "de*lta" takes "de" to "delta".
        if (star == alias.size() - 1) {
            if (name.startsWith(prefix, Qt::CaseInsensitive))
                return true;
            continue;
        }
        // With "de*lta", "del" matches because it is at least as long as "de" and "delta" starts
        // with it; "d" is shorter than the prefix and fails, and "deltas" fails because "delta"
        // does not start with it.
        if (name.size() >= prefix.size() && whole.startsWith(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool SoakOracle::ReadHeader(const QString& line, QString* obj, QString* verb)
{
    // The object may be negative, as in "#-1"; the verb is everything up to the first whitespace,
    // so a header with a space inside a quoted name keeps only the part before the space.
    static const QRegularExpression header(QStringLiteral("^@program\\s+(#-?\\d+):(\\S+)"));
    const QRegularExpressionMatch m = header.match(line);
    if (!m.hasMatch())
        return false;
    *obj = m.captured(1);
    *verb = m.captured(2);
    // A dump may quote a name.
    if (verb->size() >= 2 && verb->startsWith(QLatin1Char('"')) && verb->endsWith(QLatin1Char('"')))
        *verb = verb->mid(1, verb->size() - 2);
    return true;
}

void SoakOracle::Typed(const TypedLine& line)
{
    // The index is taken before the append, so it is the new line's position. A repeated token
    // points at the latest line, while both lines stay in m_typed.
    m_byToken.insert(line.token, int(m_typed.size()));
    m_typed.append(line);
}

void SoakOracle::Discarded(const Discard& discard)
{
    // A discard without tokens could explain no line, so it is not kept.
    if (!discard.tokens.isEmpty())
        m_discards.append(discard);
}

void SoakOracle::KnownLines(const QStringList& lines)
{
    // Stored trimmed because judge compares trimmed lines against this set.
    for (const QString& l : lines)
        m_known.insert(l.trimmed());
}

void SoakOracle::KnownPropertyValues(const QStringList& values)
{
    for (const QString& v : values)
        m_knownValues.insert(v.trimmed());
}

int SoakOracle::UserLines() const
{
    int n = 0;
    for (const TypedLine& t : m_typed)
        n += t.colleague ? 0 : 1;
    return n;
}

int SoakOracle::ColleagueLines() const
{
    // Every typed line is either the user's or the colleague's, so this count is the total less
    // UserLines.
    return int(m_typed.size()) - UserLines();
}

Verdict SoakOracle::Check(const Observation& o,
                          const std::function<bool(const QString&, const QString&)>& staleExplained) const
{
    Verdict v;
    // Tokens are gathered per place first, so each typed line needs only set lookups; the
    // property's value counts as on the server.
    QSet<QString> onServer, inTabs, inHistory;
    for (const ServerVerb& sv : o.verbs)
        for (const QString& l : sv.code)
            for (const QString& t : TokensIn(l))
                onServer.insert(t);
    for (const QString& l : o.property)
        for (const QString& t : TokensIn(l))
            onServer.insert(t);
    for (const TabView& tab : o.tabs)
        for (const QString& l : tab.lines)
            for (const QString& t : TokensIn(l))
                inTabs.insert(t);
    for (const QString& l : o.historyLines)
        for (const QString& t : TokensIn(l))
            inHistory.insert(t);

    // Where every typed line is.
    for (const TypedLine& t : m_typed) {
        const QString who = t.colleague ? QStringLiteral("colleague's") : QStringLiteral("typed");
        const QString what = QStringLiteral("%1 line %2 (%3, action %4)").arg(who, Shown(t.text), t.where).arg(t.action);
        // A line on the server or in the history is safe. A user's line also counts as safe when
        // it sits only in a tab, but a colleague's line does not.
        if (onServer.contains(t.token) || inHistory.contains(t.token))
            continue;
        if (t.colleague) {
            QString why;
            // A colleague's line is excused only by a colleagueRace discard; with no break, the
            // last matching discard gives the reason.
            for (const Discard& d : m_discards)
                if (d.colleagueRace && d.tokens.contains(t.token))
                    why = QStringLiteral("%1 (action %2)").arg(d.why).arg(d.action);
            if (!why.isEmpty()) {
                v.explained << what + QStringLiteral(": gone by ") + why;
                continue;
            }
            v.lostLines << t;
            v.lost << what + (inTabs.contains(t.token) ? QStringLiteral(": only in a tab, not on the server nor in the history")
                                                       : QStringLiteral(": neither on the server nor in the history"));
            continue;
        }
        if (inTabs.contains(t.token))
            continue;
        QString why;
        // For the user's lines any discard naming the token explains it, and the first one found
        // is reported.
        for (const Discard& d : m_discards) {
            if (d.tokens.contains(t.token)) {
                why = QStringLiteral("%1 (action %2)").arg(d.why).arg(d.action);
                break;
            }
        }
        if (why.isEmpty()) {
            v.lostLines << t;
            v.lost << what + QStringLiteral(": nowhere, and nothing in the log explains it");
        }
        else
            v.explained << what + QStringLiteral(": gone by ") + why;
    }

    // No line that nobody wrote, and every typed line as it was typed.
    // place names where the line stands; where, when given, its line number there.
    const auto judge = [&](const QString& place, int where, const QString& line, const QSet<QString>& known) {
        // A line without a token must be one of the known lines. A line with a token must hold
        // exactly one token that was typed, and its trimmed text must equal what was typed.
        const QString l = line.trimmed();
        const QStringList tokens = TokensIn(l);
        const QString at = where < 0 ? QString() : QStringLiteral(" (line %1)").arg(where);
        if (tokens.isEmpty()) {
            if (!known.contains(l))
                v.corrupt << QStringLiteral("%1: %2 was written by no one%3").arg(place, Shown(line), at);
            return;
        }
        const auto typedAt = m_byToken.constFind(tokens.first());
        if (tokens.size() > 1 || typedAt == m_byToken.constEnd()) {
            v.corrupt << QStringLiteral("%1: %2 is no typed line%3").arg(place, Shown(line), at);
            return;
        }
        const TypedLine& typed = m_typed.at(*typedAt);
        if (typed.text.trimmed() != l)
            v.corrupt << QStringLiteral("%1: %2 was typed as %3%4").arg(place, Shown(line), Shown(typed.text), at);
    };
    for (const ServerVerb& sv : o.verbs) {
        // Server lines are numbered from 1, while tab lines pass their index in the whole tab,
        // header included.
        for (int i = 0; i < sv.code.size(); ++i)
            judge(QStringLiteral("server %1:%2").arg(o.object, sv.names), i + 1, sv.code.at(i), m_known);
    }
    for (int i = 0; i < o.property.size(); ++i)
        judge(QStringLiteral("server %1.%2").arg(o.object, o.propertyName), i + 1, o.property.at(i), m_knownValues);
    for (const QString& l : o.historyLines)
        judge(QStringLiteral("history"), -1, l, m_known);
    for (const TabView& tab : o.tabs) {
        // kind below 1 marks the Dump tab, whose text is the server's whole output and is not
        // judged line by line.
        if (tab.kind < 1)
            continue; // the Dump tab: the server's whole output
        for (int i = 0; i < tab.lines.size(); ++i) {
            const QString& l = tab.lines.at(i);
            const QString place = QStringLiteral("tab ") + tab.caption;
            // A property tab's lines are judged against known property values, not code lines, and
            // its blank lines are skipped.
            if (!tab.property.isEmpty()) {
                if (!l.trimmed().isEmpty())
                    judge(place, i, l, m_knownValues);
                continue;
            }
            if (l.trimmed().isEmpty() || l == QLatin1String(".") || l.startsWith(QLatin1String("@program "))
                || IsMergeMarker(l))
                continue;
            judge(place, i, l, m_known);
        }
    }

    // A tab without "*" holds what the server holds.
    for (const TabView& tab : o.tabs) {
        // Tabs marked modified, or with the edit "mcp", are exempt from matching the server.
        if (tab.kind < 1 || tab.modified || tab.edit == QLatin1String("mcp"))
            continue;
        if (!tab.property.isEmpty()) {
            if (tab.property != o.propertyName)
                continue;
            QStringList mine = Trimmed(tab.lines);
            // Trailing blank lines in the tab are dropped before comparing; the server's value is
            // only trimmed line by line.
            while (!mine.isEmpty() && mine.last().isEmpty())
                mine.removeLast();
            // A property tab passes an empty string as the verb's names to the stale check.
            if (mine != Trimmed(o.property) && !staleExplained(tab.caption, QString()))
                v.unmarked << QStringLiteral("tab %1 has no \"*\" but differs from the server's value (%2 lines, server %3)")
                                  .arg(tab.caption).arg(mine.size()).arg(o.property.size());
            continue;
        }
        QString obj, verb;
        QString headerLine;
        for (const QString& l : tab.lines) {
            if (l.startsWith(QLatin1String("@program "))) {
                headerLine = l;
                break;
            }
        }
        // Tabs with no readable header, or a header naming another object, are not compared.
        if (!ReadHeader(headerLine, &obj, &verb) || obj != o.object)
            continue;
        const ServerVerb* match = nullptr;
        // The first server verb whose names match the header's verb is the one compared.
        for (const ServerVerb& sv : o.verbs) {
            if (VerbMatches(sv.names, verb)) {
                match = &sv;
                break;
            }
        }
        if (!match) {
            v.unmarked << QStringLiteral("tab %1 names %2:%3, which the server does not have").arg(tab.caption, obj, verb);
            continue;
        }
        const QStringList mine = CodeOfTab(tab.lines);
        const QStringList server = Trimmed(match->code);
        if (mine == server || staleExplained(tab.caption, match->names))
            continue;
        qsizetype at = 0;
        while (at < mine.size() && at < server.size() && mine.at(at) == server.at(at))
            ++at;
        v.unmarked << QStringLiteral("tab %1 has no \"*\" but differs from the server's %2:%3 (%4 lines, server %5; "
                                     "code line %6: tab %7, server %8)")
                          .arg(tab.caption, obj, match->names)
                          .arg(mine.size())
                          .arg(server.size())
                          .arg(at + 1)
                          .arg(Shown(mine.value(at)), Shown(server.value(at)));
    }
    return v;
}
