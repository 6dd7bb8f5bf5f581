#include "OutputStyle.h"

#include <limits>

namespace {

constexpr quint32 kBlack = 0x000000;
constexpr quint32 kWhite = 0xFFFFFF;

// Decimal value of one SGR parameter; an empty one counts as 0. Anything that
// is not a decimal number fitting a 32-bit signed integer gives false, and the
// caller skips it like a code without meaning.
bool parameterValue(const QString& param, int& value)
{
    qint64 v = 0;
    for (const QChar ch : param) {
        const char16_t u = ch.unicode();
        if (u < u'0' || u > u'9')
            return false;
        v = v * 10 + (u - u'0');
        if (v > std::numeric_limits<qint32>::max())
            return false;
    }
    value = int(v);
    return true;
}

} // namespace

OutputStyle::OutputStyle()
{
    ResetStyle();
}

void OutputStyle::ResetStyle()
{
    mycolor = kBlack;
    myfontcolor = kWhite;
    myfontStyle = 0;
}

quint32 OutputStyle::ColorTableEntry(int index)
{
    static constexpr quint32 table[8] = {
        0x000000, // 30 black
        0xFF0000, // 31 red
        0x00FF00, // 32 green
        0xFFFF00, // 33 yellow
        0x0000FF, // 34 blue
        0xFF00FF, // 35 magenta
        0x00FFFF, // 36 cyan
        0xFFFFFF, // 37 white
    };
    if (index < 0 || index > 7)
        return kWhite;
    return table[index];
}

void OutputStyle::ProcessEscape(QChar cmd, const QStringList& escparams)
{
    if (cmd != u'm')
        return; // cursor movement, erasing and the like are not emulated

    for (const QString& param : escparams) {
        int code = 0;
        if (!parameterValue(param, code))
            continue;
        switch (code) {
        case 0: ResetStyle(); break;
        case 1: myfontStyle |= fsBold; break;
        case 2: myfontStyle &= ~fsBold; break;
        case 3: myfontStyle |= fsItalic; break;
        case 4: myfontStyle |= fsUnderline; break;
        case 9: myfontStyle |= fsStrikeOut; break;
        default:
            if (code >= 30 && code <= 37)
                myfontcolor = ColorTableEntry(code - 30);
            // bright colours, backgrounds, blink, inverse...: not shown
            break;
        }
    }
}
