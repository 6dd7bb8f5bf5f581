#pragma once
// The trimming every reader uses: all leading and trailing characters of code
// 32 or less go, not only blanks (a stray CR or tab in a server line too).
#include <QString>
#include <QStringView>

inline QString TrimText(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b).toString();
}
