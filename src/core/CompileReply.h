#pragma once
// One line of the server's answer to an upload, such as
//   Now programming Widget:testverb(1).     the upload is read as code
//   Now ignoring code for #97:extra.        ... or read and thrown away
//   Line 3:  syntax error                   (one per error, before the verdict)
//   Verb not programmed.                    refused (errors, or "Permission denied")
//   Verb programmed.
//   Verb code ignored.                      no such verb or object: nothing stored
// The reason for a refusal stands before the "Now ..." line ("That object does
// not have that verb definition.", "#99999 does not exist.", "Permission
// denied"). Everything else ("1 error(s).") is other. Letter case counts:
// "line 3: ..." is not an error line.
#include <QString>

struct CompileLine {
    enum class Kind { Start, Error, Programmed, NotProgrammed, Ignored, Other };
    Kind kind = Kind::Other;
    qint32 line = 0;  // Error: the verb line, counted as the gutter counts (0 when unreadable)
    QString message;  // Error: the text after the first ":", leading blanks kept
};

CompileLine ReadCompileLine(const QString& line);
