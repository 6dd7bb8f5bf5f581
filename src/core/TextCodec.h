#pragma once
// One byte per character in both directions (ISO 8859-1), so every received byte
// of a verb goes back unchanged when the verb is uploaded.
#include <QByteArray>
#include <QString>

namespace TextCodec {

// Each character becomes one byte; a character outside ISO 8859-1 becomes "?"
// (a surrogate pair is one character and gives one "?").
QByteArray ToSingleByte(const QString& text);

// Each byte becomes the character of the same code.
QString FromSingleByte(const QByteArray& bytes);

} // namespace TextCodec
