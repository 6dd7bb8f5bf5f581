#pragma once
// The problems of a verb's code, found offline: what the server would refuse
// (errors: syntax, the compiler's checks, unknown built-in functions) and what
// it takes but would fail on or that reads like a slip (warnings: a built-in
// called with the wrong number or type of arguments, a variable that may be
// read before it is assigned, one assigned and never read, code after
// "return", a verb or property the object does not have).
#include <QList>
#include <QStringList>

#include "MooSyntax.h"

class MooBuiltins;
class MooObjectKnowledge;

struct MooCheckContext {
    const MooBuiltins* builtins = nullptr; // nullptr: MooBuiltins::Default for the dialect
    const MooObjectKnowledge* objects = nullptr; // nullptr: verbs and properties are not checked
    qint64 thisObject = -1; // the verb's object, for "this:name()" and "this.name"; -1 when not known
};

// The parser's problems first, in the order the server meets them, then the
// checks' warnings in the order of the code.
QList<MooProblem> DiagnoseMoo(const MooSyntax& syntax, const MooCheckContext& context = {});
// Reads the code first, with the context's built-in functions.
QList<MooProblem> DiagnoseMoo(const QStringList& code, MooDialect dialect, const MooCheckContext& context = {});
