/*
 * Sorts one line of the server's answer to an upload into a CompileLine by exact or prefix match,
 * letter case counting; any line that matches none keeps the Other default.
 */
#include "CompileReply.h"

#include "krylib.h"

CompileLine ReadCompileLine(const QString& line)
{
    CompileLine r;
    if (line.startsWith(QLatin1String("Line "))) {
        r.kind = CompileLine::Kind::Error;
        QString rest = line;
        const QString head = krylib::ParseSepField(rest, QStringLiteral(":"));
        r.message = rest;
        r.line = krylib::atol(head.mid(4, 255)); // what follows "Line", its blank included
    } else if (line == QLatin1String("Verb not programmed.")) {
        r.kind = CompileLine::Kind::NotProgrammed;
    } else if (line == QLatin1String("Verb programmed.")) {
        r.kind = CompileLine::Kind::Programmed;
    } else if (line == QLatin1String("Verb code ignored.")) {
        r.kind = CompileLine::Kind::Ignored;
    } else if (line.startsWith(QLatin1String("Now programming ")) || line.startsWith(QLatin1String("Now ignoring code for "))) {
        r.kind = CompileLine::Kind::Start;
    }
    return r;
}
