/*
 * Checks received text before it may enter a command. SafeToSend combines the object-number shape
 * test with the control-character scan of both parts.
 */
#include "SafeForm.h"

namespace SafeForm {

bool IsObjectNumber(QStringView s)
{
    qsizetype i = 0;
    if (i >= s.size() || s[i] != QLatin1Char('#'))
        return false;
    ++i;
    if (i < s.size() && s[i] == QLatin1Char('-'))
        ++i;
    // "#12" and "#-5" pass, while "#", "#-" and "#1a" fail.
    if (i >= s.size())
        return false;
    for (; i < s.size(); ++i)
        if (s[i] < QLatin1Char('0') || s[i] > QLatin1Char('9'))
            return false;
    return true;
}

bool HasControlChar(QStringView s)
{
    for (const QChar c : s)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

bool SafeToSend(QStringView obj, QStringView verb)
{
    return IsObjectNumber(obj) && !HasControlChar(obj) && !HasControlChar(verb);
}

} // namespace SafeForm
