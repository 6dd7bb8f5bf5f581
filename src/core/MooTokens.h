#pragma once
// MOO code cut into tokens the way the servers' own lexers cut it (LambdaMOO's
// parser.y yylex, and ToastStunt's, which adds maps and bitwise operators).
// A verb's lines are read as the server reads them: joined by line feeds.
#include <QList>
#include <QString>
#include <QStringList>

// Which server reads the code. The two lex a few texts differently: "2^.5" is
// 2 to the power 0.5 on LambdaMOO and 2 xor 5 on ToastStunt.
enum class MooDialect {
    Unknown,
    LambdaMoo,
    ToastStunt,
};

// The dialect of a server_version() answer: LambdaMOO says "1.8.3+?_ad_hoc_??"
// (built from its repository), ToastStunt "2.7.3".
MooDialect DialectOfServerVersion(const QString& version);

struct MooToken {
    enum Kind {
        Integer, // text: the digits as written
        Float, // text: the literal as written ("1.", ".5", "1e3")
        String, // text: the value, escapes read ("a\"b" gives a"b)
        Object, // text: as written ("#-007")
        Name, // an identifier, a keyword or an error name, as written
        Symbol, // an operator or punctuation: "==", "..", "->", "(", ...
        Comment, // a /* */ comment (dropped by the server's lexer), may span lines
        Invalid, // what the server's lexer refuses (text empty): an unclosed
                 // string or comment, "#x", "1e", a character no token starts with
    };
    Kind kind = Invalid;
    QString text;
    int line = 0; // index into the lines given
    int start = 0; // UTF-16 offset of the first character in that line
    int endLine = 0; // where the token ends (differs from line only for a comment)
    int end = 0; // UTF-16 offset just past the token in endLine
};

Q_DECLARE_TYPEINFO(MooToken, Q_RELOCATABLE_TYPE);

// Every token of the code, comments included, in order.
QList<MooToken> LexMoo(const QStringList& lines, MooDialect dialect);

// The words the servers' lexers take as keywords, whatever their letter case
// (both build their keyword tables with gperf's ignore-case option).
bool IsMooKeyword(const QString& word, MooDialect dialect);
// The error names among them (E_PERM...; ToastStunt adds E_FILE, E_EXEC, E_INTRPT).
bool IsMooErrorName(const QString& word, MooDialect dialect);
