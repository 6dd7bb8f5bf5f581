#pragma once
// The program's verb fetch as a test peer reads it, and its answers in the
// real server's form: one line "=> {token, ...}".
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct FetchRequest {
    QString obj;   // "#97", or the text inside player:my_match_object("...")
    QString verb;
    QString token;
};

// The fetch a received line asks for; nothing for any other line.
std::optional<FetchRequest> ParseFetch(const QString& line);
// Whether line (as received, without its LF) fetches obj:verb.
bool IsFetchOf(const QByteArray& line, const QString& obj, const QString& verb);
// The server's answers: the verb of `definer` named `names` with its code, or an error.
QByteArray FetchAnswer(const QString& token, int definer, const QString& names, const QStringList& code);
QByteArray FetchError(const QString& token, const QString& error);
