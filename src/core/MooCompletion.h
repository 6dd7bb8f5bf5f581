#pragma once
// What may be typed at the caret in a verb's code: after "this:" or "#N:"
// the verbs of that object and its ancestors, after "this." or "#N." its
// properties, after "$" the properties and verbs of #0; elsewhere the verb's
// variables, the built-in functions with their arguments, and keywords. Only
// what begins with the word already typed before the caret.
#include <QList>
#include <QString>
#include <QStringList>

#include "MooDiagnostics.h"

struct MooCompletionItem {
    enum class Kind { Variable, Verb, Property, Builtin, Keyword };
    Kind kind = Kind::Variable;
    QString text; // what completes the word: "tell", "length", "endif"
    QString detail; // "length(any)", "#6 (generic player): any any any", "#1 (Root Class)"
};

struct MooCompletions {
    int line = 0; // where the word being completed starts (the caret when nothing is typed yet)
    int column = 0;
    QString prefix; // the word's part before the caret
    QList<MooCompletionItem> items; // variables, verbs and properties, built-ins, keywords; each by name
};

// line and column: the caret, as MooRange counts (an index into code, a UTF-16 offset).
// Inside a string or a comment nothing is offered.
MooCompletions CompleteMoo(const QStringList& code, int line, int column, MooDialect dialect,
                           const MooCheckContext& context = {});
