/*
 * Maps text to single bytes and back: each code up to 0xFF keeps its value, and anything higher
 * becomes "?".
 */
#include "TextCodec.h"

namespace TextCodec {

QByteArray ToSingleByte(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u <= 0xFF) {
            out.append(static_cast<char>(u));
        } else {
            out.append('?');
            // Skipping the low half makes a surrogate pair give one "?"; a lone surrogate still
            // gives its own.
            if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode()))
                ++i;
        }
    }
    return out;
}

QString FromSingleByte(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

} // namespace TextCodec
