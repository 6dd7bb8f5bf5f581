#pragma once
// Per-user protection of the stored login command: libsodium secretbox
// (XSalsa20-Poly1305) with a random 32-byte key kept in a file only its owner
// can read. Text protected here can be read back only with that key file.
#include <QString>

#include <optional>

namespace LoginProtect {

// AppDataFolder() + "/login.key".
QString KeyFilePath();

// Base64 (standard alphabet, padded) of nonce + ciphertext of plain's UTF-8
// bytes. Creates the key file when missing (mode 0600 from its first
// instant), tightens an existing one to 0600 and replaces one of the wrong
// size. Throws EIniFileException("Unable to write to " + keyFile) when the
// key cannot be stored.
QString Protect(const QString& plain, const QString& keyFile);

// The protected text, or nullopt for anything that fails: bad Base64, too
// short, wrong key, tampered, missing key file, invalid UTF-8. Never creates
// or replaces a key file.
std::optional<QString> Unprotect(const QString& base64, const QString& keyFile);

} // namespace LoginProtect
