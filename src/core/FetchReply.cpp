#include "FetchReply.h"

#include "CommandText.h"
#include "SafeForm.h"
#include "VerbReference.h"

#include <QRegularExpression>

namespace {

const QString kNotDefined = QStringLiteral("That object does not define that verb.");
const QString kNormal = QStringLiteral("[normal]");

// The collected text is the lines joined by CR LF and split again at every
// line end, so a lone CR inside a delivered line splits it there.
QStringList SplitAtCr(const QStringList& collected)
{
    QStringList out;
    out.reserve(collected.size() + 1);
    for (const QString& line : collected) {
        if (!line.contains(QLatin1Char('\r'))) {
            out << line;
            continue;
        }
        qsizetype from = 0;
        for (;;) {
            const qsizetype cr = line.indexOf(QLatin1Char('\r'), from);
            if (cr < 0) {
                out << line.mid(from);
                break;
            }
            out << line.mid(from, cr - from);
            from = cr + 1;
            if (from == line.size())
                break; // a final line end starts no further line
        }
    }
    return out;
}

// A line the server starts its reply with: the verb line as `@list` prints it
// (`#5:"g*et t*ake"   this none none`), the ancestor notice or "not defined".
bool StartsReply(const QString& line)
{
    static const QRegularExpression verbLine(QStringLiteral("\\A#-?[0-9]+:(\"[^\"]*\"|\\S+)\\s+(this|none|any)(\\s|\\z)"));
    return line == kNotDefined || IsAncestorNotice(line) || verbLine.match(line).hasMatch();
}

} // namespace

QString FetchReply::TabText() const
{
    return CommandText::JoinCrLf(lines);
}

QString FetchReply::NotFoundMessage() const
{
    const QString text = QStringLiteral("Verb not found.");
    return kind == Kind::Refused ? text + QLatin1String("\r\n") + refusal : text;
}

bool FetchReply::SafeToSend() const
{
    return kind == Kind::Verb && SafeForm::SafeToSend(object, verb);
}

bool IsAncestorNotice(const QString& line)
{
    static const QRegularExpression re(
        QStringLiteral("\\AObject #-?[0-9]+ does not define that verb, but its ancestor #-?[0-9]+ does\\.\\z"));
    return line.startsWith(QLatin1String("Object #")) && re.match(line).hasMatch();
}

FetchReply ReadFetchReply(const QStringList& collected)
{
    FetchReply r;
    QStringList lines = SplitAtCr(collected);
    lines << QStringLiteral(".");

    // Output that arrived between the command and its reply (another player
    // talking, the end of a login) stands before the reply. When the first line
    // cannot start a reply and a later one plainly does, the lines before that
    // one are not the verb's (they stay visible in the terminal).
    if (!StartsReply(lines.first())) {
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            if (StartsReply(lines.at(i))) {
                lines.remove(0, i);
                break;
            }
        }
    }

    if (IsAncestorNotice(lines.first()))
        lines.removeFirst(); // the ancestor's verb line follows

    const QString& first = lines.first();
    if (first == kNotDefined) {
        r.kind = FetchReply::Kind::NotDefined;
        return r;
    }
    if (!first.contains(QLatin1Char(':'))) {
        r.kind = FetchReply::Kind::Refused;
        r.refusal = first;
        return r;
    }

    for (QString& l : lines)
        if (l.endsWith(kNormal))
            l.chop(kNormal.size());

    ReadVerbLine(lines.first(), r.object, r.verb);
    lines.first() = QStringLiteral("@program ") + r.object + QLatin1Char(':') + r.verb;
    r.kind = FetchReply::Kind::Verb;
    r.lines = std::move(lines);
    return r;
}
