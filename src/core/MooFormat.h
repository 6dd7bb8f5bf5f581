#pragma once
// MOO code in the server's own layout, offline. The server keeps no text: it
// compiles a verb and, for verb_code() and @list, prints the compiled program
// back (decompile.c and unparse.c): two blanks of indentation per block, one
// blank around binary operators, parentheses only where precedence needs them,
// "$foo" for "#0.foo", numbers, object numbers and strings in its own form,
// keywords and built-in functions in their own case, each variable as first
// spelt, comments, empty statements and an empty "else" gone.
#include <QStringList>

#include <optional>

#include "MooTokens.h"

class MooBuiltins;
class MooSyntax;

// The lines the server lists once code is programmed. Nothing when the server
// would refuse the code (it then keeps the old program). MooDialect::Unknown
// reads the code as LambdaMOO, else as ToastStunt.
std::optional<QStringList> FormatLikeTheServer(const QStringList& code, MooDialect dialect);

// The same for code already read. builtins gives the built-in functions' own
// spelling (nullptr: MooBuiltins::Default for the syntax's dialect).
std::optional<QStringList> FormatLikeTheServer(const MooSyntax& syntax, const MooBuiltins* builtins = nullptr);
