#pragma once
// One line of the server's answer to an upload, such as
//   Line 3:  syntax error        (one per error, before the verdict)
//   Verb not programmed.
//   Verb programmed.
// Everything else (the echo "Now programming ...", "1 error(s).") is other.
// Letter case counts: "line 3: ..." is not an error line.
#include <QString>

struct CompileLine {
    enum class Kind { Error, Programmed, NotProgrammed, Other };
    Kind kind = Kind::Other;
    qint32 line = 0;  // Error: the verb line, counted as the gutter counts (0 when unreadable)
    QString message;  // Error: the text after the first ":", leading blanks kept
};

CompileLine ReadCompileLine(const QString& line);
