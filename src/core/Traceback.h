#pragma once
// The lines of a MOO traceback that lead somewhere:
//   #97:failer, line 3:  Range error                    first line
//   ... called from #58:eval_cmd_string (this == #2), line 19   caller line
//   (End of traceback)                                  end line
// A remark in parentheses after the verb name is passed over, since only the
// first word after the ":" is the verb. "#-1:Input to EVAL" names no real
// verb; the window's FindVerb ignores object #-1.
#include <QString>

struct TracebackLine {
    bool matched = false; // the line has the form this reader looks for
    QString reference;    // the verb reference as written, "#58:eval_cmd_string (this == #2)"
    QString object;       // from reference, as ParseVerbText reads it
    QString verb;
    bool parsed = false;  // ParseVerbText found both an object and a verb
    QString lineText;     // the line number as written
    qint32 lineNo = 0;    // atol(lineText): 0 when missing or not a number
    QString message;      // first line only: the error message, leading blanks kept

    // The stack pane's third line: object + ":" + verb + ", line " + lineText.
    QString Summary() const;

    // The object is an object number and neither part holds a control
    // character: only then may a jump send a fetch. (Whether both parts are
    // there is `parsed`; the double-click on a first line fetches even an
    // incomplete reference.)
    bool SafeToSend() const;
};

// A first line: begins with "#" and contains ", line" (letter case counts).
bool IsTracebackFirstLine(const QString& line);
TracebackLine ReadTracebackFirstLine(const QString& line);

// A caller line: begins with "... called from" once trimmed.
bool IsTracebackCallerLine(const QString& line);
TracebackLine ReadTracebackCallerLine(const QString& line);

// The end line, exactly.
bool IsTracebackEnd(const QString& line);
