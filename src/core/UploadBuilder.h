#pragma once
// The bytes of a compile: the code tab's lines, each followed by one LF
// (never CR LF), in ISO 8859-1. The tab is already a whole upload: line 0 is
// "@program obj:verb", the code follows, a line "." ends it.
//
// The server reads the code lines with the MOO core's line reader, which
// takes a line "." (trailing blanks ignored) as the end, strips one leading
// "." from any other line, and acts on the lines "?" (help, not stored),
// "@abort" and "@edit" (compared without trailing blanks and without regard
// to letter case). So a code line that begins with "." or is such a word
// goes out with one more "." in front, which the server strips again: the
// verb arrives exactly as written.
//
// Which "." ends the upload: the last line that the server would take as the
// end (the tab's own last line "." normally; an empty editor line after it
// goes out as one more LF and changes nothing). Lines before it, except the
// "@program" line itself, are code and get the dot where needed; it and the
// lines after it go out as written, since the server reads them as commands.
// A tab without such a line has all its lines after line 0 treated as code.
//
// Line 0 goes out as the server must read it to program the verb the tab
// names (ServerHeader): the tab writes the verb's name as the program reads
// it back, LambdaCore's "@program" and the server's command parser read some
// names otherwise.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace UploadBuilder {

// lines: the editor's lines, line 0 first.
QByteArray Build(const QStringList& lines);

// text: the editor's whole text, lines separated by LF (a final LF means an
// empty last line). A CR inside a line is kept.
QByteArray BuildFromText(const QString& text);

// Index of the line that ends the upload, -1 when there is none.
qsizetype TerminatorIndex(const QStringList& lines);

// A code line the server's line reader would not store as written.
bool NeedsDot(QStringView line);

// Line 0 as it goes to the server. "@program <obj>:<name> (N)", the header of
// a verb that only its place reaches, becomes "@program# <obj>:N"; a name
// that the server's command parser would read otherwise (it holds a quote or
// a backslash) goes as a quoted word, and a name beginning with "*" without
// its stars (LambdaCore looks such a word up as it is, and it matches no
// name). Any other line, an "@program" line among them, goes as written.
QString ServerHeader(const QString& header);

} // namespace UploadBuilder
