#pragma once
// What text read from the server may become part of a command. Another
// player can make the server print almost anything to us, so an object taken
// from received text goes into a command only as an object number, and no
// received text with a control character goes out at all: the server ends a
// command at a bare CR, so it would smuggle in a second command.
#include <QStringView>

namespace SafeForm {

// "#", an optional "-", one or more digits, and nothing else.
bool IsObjectNumber(QStringView s);

// Any character below 32 (CR, LF, tab, ESC ...) or DEL (127).
bool HasControlChar(QStringView s);

// obj is an object number and neither part holds a control character.
bool SafeToSend(QStringView obj, QStringView verb);

} // namespace SafeForm
