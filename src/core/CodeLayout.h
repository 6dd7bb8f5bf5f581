#pragma once
// Whether the server's copy of a verb is the code that was uploaded.
//
// The server keeps no text: it compiles the code and prints the compiled program
// in its own layout (indentation, blanks around operators, parentheses only where
// precedence needs them, "$foo" for "#0.foo", numbers, floats and object numbers
// in its own form, keywords, error names and built-in functions in their own
// case, each variable as first spelt, /* comments */ and empty statements gone).
// So both texts are read as the server's parser reads them and their syntax
// trees compared.
#include <QString>
#include <QStringList>
#include <optional>

#include "MooTokens.h"

namespace CodeLayout {

// True when serverCode is what the server prints for uploadedCode: the same
// statements, operators, literal values and names, in the same order. Both are a
// verb's code lines as the editor holds them (without "@program" and ".").
// With MooDialect::Unknown the texts count as the same when they are under
// either server's reading. Code that does not parse is compared token by token.
bool SameProgram(const QStringList& uploadedCode, const QStringList& serverCode,
                 MooDialect dialect = MooDialect::Unknown);

// The syntax tree of the code as one line of nested lists, written so that two
// codes compile alike exactly when their trees are equal: "x = -(1 + 2)" gives
// (program (expr (= (id "x") (neg (+ (int "1") (int "2")))))). Nothing when the
// code does not parse (a syntax error, or the other server's syntax).
std::optional<QString> SyntaxTree(const QStringList& code, MooDialect dialect);

} // namespace CodeLayout
