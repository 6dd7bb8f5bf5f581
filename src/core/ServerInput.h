#pragma once
// What the server keeps of a text we send. LambdaMOO and ToastStunt keep only
// printable ASCII (blank to tilde) and tab of each input byte (net_multi.c,
// network.cc): CR and LF end the line, backspace and DEL erase the character
// before them, every other byte is dropped, and ToastStunt takes byte 255 for
// telnet's IAC, which swallows the bytes after it (the line end too). We send
// one byte per character (ISO 8859-1), "?" for a character beyond it. So
// "café" reaches the server as "caf", and a compile succeeds on other code.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "MooTokens.h"

namespace ServerInput {

enum class Loss {
    Dropped, // another control character or a byte from 128 to 254: the server drops it
    Replaced, // beyond ISO 8859-1: we send "?" in its place
    EndsLine, // CR or LF inside a line: the server ends the line there
    ErasesPrevious, // backspace or DEL: the server erases the character before it
    TelnetCommand, // byte 255: dropped; ToastStunt swallows what follows it as a telnet command
};

// Where a character stands in MOO code.
enum class Place {
    Text, // the text is no code
    Code, // outside literals and comments
    String, // inside a closed string literal
    Comment, // inside a /* */ comment (the server's lexer drops comments)
};

struct Options {
    int firstLine = 0; // the number of the first line given (the editor's gutter starts at 0)
    bool code = true; // the text is MOO code: places and escapes are worked out
    MooDialect dialect = MooDialect::Unknown; // escapes exist on ToastStunt only (chr()); Unknown offers none
    // The verb's owner is a wizard: ToastStunt's chr() gives others bytes 32 to 254 only.
    bool wizard = false;
};

struct Finding {
    int line = 0; // numbered from Options::firstLine
    int column = 0; // 1-based, in characters as the editor shows them (a surrogate
                    // pair or a letter with its combining accents is one)
    int position = 0; // UTF-16 offset in the line, to select it
    int length = 1; // UTF-16 units (2 for a surrogate pair)
    QString character;
    char32_t codePoint = 0;
    Loss loss = Loss::Dropped;
    Place place = Place::Text;
    // Inside a string: the expression that gives this character's byte on this
    // server ("chr(233)"); empty when there is none.
    QString escape;
};

// Every character of the lines that the server would not receive as it stands, in order.
QList<Finding> Losses(const QStringList& lines, const Options& options = {});
// The first of them.
std::optional<Finding> FirstLoss(const QStringList& lines, const Options& options = {});

// The lines as the server receives them when each is sent with a line feed,
// as we send them (ISO 8859-1). *pending gets what the server holds of a line
// not yet ended (ToastStunt's telnet reading can swallow a line feed).
// MooDialect::Unknown reads as LambdaMOO does.
QStringList AsReceived(const QStringList& lines, MooDialect dialect, QString* pending = nullptr);

// One sentence for the user: Line 3, column 14: "é" (U+00E9) would be dropped by
// the server. Then, inside a string, its escape or that there is none.
QString Describe(const Finding& finding);

// The lines with each string literal that holds a lost character written as one
// chr() call ("café" becomes chr("caf", 233)), which the server keeps and reads
// back byte for byte; a call stands wherever the literal stood. Nothing when a
// lost character has no escape (outside a string, or on a server without chr()).
std::optional<QStringList> WithEscapes(const QStringList& lines, const Options& options = {});

} // namespace ServerInput
