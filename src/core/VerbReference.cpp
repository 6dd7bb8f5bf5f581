/*
 * Reads a reference in one pass: Read, when asked, checks a leading "@" word for "@program", takes
 * the object before the colon, reads the verb word with ReadWord and keeps what follows. The three
 * public readers differ only in whether that "@" step runs and what they return.
 */
#include "VerbReference.h"

#include "TextTrim.h"
#include "VerbNames.h"
#include "krylib.h"

using krylib::Parse;
using krylib::ParseSepField;

namespace {

// The word at the start of text and where it ends. A word that begins with
// a double quote is read as the server reads command words; any other runs
// to the next blank as it stands.
QString ReadWord(const QString& text, qsizetype* end)
{
    if (!text.startsWith(QLatin1Char('"'))) {
        qsizetype blank = text.indexOf(QLatin1Char(' '));
        if (blank < 0)
            blank = text.size();
        *end = blank;
        return text.left(blank);
    }
    QString out;
    bool quoted = false;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A blank inside quotes is kept: for the text "a b"c d the word is a bc and end is 6.
        if (c == QLatin1Char(' ') && !quoted)
            break;
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('\\')) {
            if (++i < text.size())
                out += text.at(i);
        } else {
            out += c;
        }
    }
    *end = i;
    return out;
}

// "(N)" with N a whole number from 1.
int PlaceOf(const QString& word)
{
    if (word.size() < 3 || !word.startsWith(QLatin1Char('(')) || !word.endsWith(QLatin1Char(')')))
        return 0;
    bool ok = false;
    const int n = word.mid(1, word.size() - 2).toInt(&ok);
    // Only a digit right after "(" counts: "(12)" gives 12, while "(0)" and "(x)" give 0.
    return ok && n > 0 && word.at(1).isDigit() ? n : 0;
}

bool Read(const QString& value, VerbReference& ref, bool commandStep)
{
    ref = VerbReference{};
    QString rest = value;
    bool program = false;
    if (commandStep && rest.startsWith(QLatin1Char('@')))
        program = Parse(rest).compare(QLatin1String("@program"), Qt::CaseInsensitive) == 0;
    ref.object = ParseSepField(rest, QStringLiteral(":"));
    rest = TrimText(rest);
    qsizetype end = 0;
    const QString text = ReadWord(rest, &end);
    ref.word = rest.left(end);
    ref.rest = TrimText(rest.mid(end));
    // Unquoting can leave blanks in the word, so a quoted word's first name is the verb: "g*et
    // take" in quotes gives g*et.
    ref.verb = rest.startsWith(QLatin1Char('"')) ? VerbNames::Split(text).value(0) : TrimText(text);
    // The place is read only for "@program", and only when the rest is exactly "(N)".
    if (program)
        ref.number = PlaceOf(ref.rest);
    return !ref.object.isEmpty() && !ref.verb.isEmpty();
}

} // namespace

QString VerbReference::Header(const QString& obj, const QString& name, int number)
{
    QString header = QStringLiteral("@program ") + obj + QLatin1Char(':') + VerbNames::CommandWord(name);
    // A number of 0 or less adds nothing; ("#97", "a b", 3) gives @program #97:"a b" (3).
    if (number > 0)
        header += QStringLiteral(" (%1)").arg(number);
    return header;
}

bool ReadVerbReference(const QString& value, VerbReference& ref)
{
    return Read(value, ref, true);
}

bool ParseVerbText(const QString& value, QString& obj, QString& verb)
{
    VerbReference ref;
    const bool ok = Read(value, ref, true);
    obj = ref.object;
    verb = ref.verb;
    return ok;
}

void ReadVerbLine(const QString& line, QString& obj, QString& verb)
{
    VerbReference ref;
    Read(line, ref, false);
    obj = ref.object;
    verb = ref.verb;
}
