/*
 * Lets googletest print QString values quoted, with line breaks, quotes and other control
 * characters shown as escapes.
 */
#pragma once
// Readable texts in failure messages: control characters shown as escapes.
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"';
    // Other characters below 0x20 print as hex escapes, for example 27 as \x1b; everything else
    // prints as UTF-8.
    for (const QChar c : s) {
        if (c == u'\n')
            *os << "\\n";
        else if (c == u'\r')
            *os << "\\r";
        else if (c == u'"')
            *os << "\\\"";
        else if (c.unicode() < 0x20)
            *os << "\\x" << std::hex << int(c.unicode()) << std::dec;
        else
            *os << QString(c).toStdString();
    }
    *os << '"';
}
