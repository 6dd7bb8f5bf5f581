#pragma once
// String-field helpers: taking server lines, settings values and user input
// apart. Plain functions without state. A "sep" argument is a set of
// characters (any one of them separates), never a string to be matched.
// Trimming removes every leading and trailing character with a code of 32 or
// less, not only blanks. Field numbers count from 1.
#include <QString>
#include <QStringList>

namespace krylib {

// Takes the first field off s. s is trimmed first, except when sep is exactly
// a single tab, so tab-separated data keeps its blanks and empty fields.
// The field itself is never trimmed.
QString ParseSepField(QString& s, const QString& sep);

// Takes the first space-separated word off s; runs of spaces are consumed at
// once. Only the space (32) separates; a tab does not.
QString Parse(QString& s);

// Text to a 32-bit signed integer: leading spaces, an optional sign, then
// decimal digits or hexadecimal after "$", "x", "X" or "0x". Trailing text is
// ignored; text that is not a number gives 0; out of range wraps to 32 bits.
qint32 atol(const QString& s);

// Field num of s, fields separated by runs of spaces and tabs.
QString GetField(const QString& s, int num);

// Field num of s, every separator character ending a field (so adjacent
// separators enclose an empty field).
QString GetSepField(const QString& s, int num, const QString& sep);

// t := the fields of source, taken one by one as ParseSepField does.
void Explode(QString source, const QString& sep, QStringList& t);

} // namespace krylib
