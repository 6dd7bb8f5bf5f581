/*
 * Splits the first line and caller lines of a MOO traceback into a TracebackLine: the verb
 * reference before the first ",", the line number after the word "line", and, for a first line
 * only, the error message after the ":". Each reader returns a default, unmatched TracebackLine
 * unless its matching Is… test holds, and only then runs ParseVerbText on the reference.
 */
#include "Traceback.h"

#include "SafeForm.h"
#include "TextTrim.h"
#include "VerbReference.h"
#include "krylib.h"

using krylib::Parse;
using krylib::ParseSepField;

QString TracebackLine::Summary() const
{
    return object + QLatin1Char(':') + verb + QLatin1String(", line ") + lineText;
}

bool TracebackLine::SafeToSend() const
{
    // An unmatched line is never sent, whatever its object and verb hold.
    return matched && SafeForm::SafeToSend(object, verb);
}

bool IsTracebackFirstLine(const QString& line)
{
    return line.startsWith(QLatin1Char('#')) && line.contains(QLatin1String(", line"));
}

TracebackLine ReadTracebackFirstLine(const QString& line)
{
    TracebackLine r;
    if (!IsTracebackFirstLine(line))
        return r;
    r.matched = true;
    QString rest = line;
    r.reference = ParseSepField(rest, QStringLiteral(","));
    Parse(rest); // the word "line"
    r.lineText = ParseSepField(rest, QStringLiteral(":"));
    r.message = rest;
    r.lineNo = krylib::atol(r.lineText);
    r.parsed = ParseVerbText(r.reference, r.object, r.verb);
    return r;
}

bool IsTracebackCallerLine(const QString& line)
{
    return TrimText(line).startsWith(QLatin1String("... called from"));
}

TracebackLine ReadTracebackCallerLine(const QString& line)
{
    TracebackLine r;
    if (!IsTracebackCallerLine(line))
        return r;
    r.matched = true;
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    // Text before the "#" ("... called from ") is skipped; with no "#", the whole line is read. A
    // caller line has no message, so everything after "line" is the number.
    QString rest = hash < 0 ? line : line.mid(hash);
    r.reference = ParseSepField(rest, QStringLiteral(","));
    Parse(rest); // the word "line"
    r.lineText = rest;
    r.lineNo = krylib::atol(rest);
    r.parsed = ParseVerbText(r.reference, r.object, r.verb);
    return r;
}

bool IsTracebackEnd(const QString& line) { return line == QLatin1String("(End of traceback)"); }
