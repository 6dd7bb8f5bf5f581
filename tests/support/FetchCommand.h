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
// The server's answers: the verb at `place` (from 1) of `definer`, named
// `names`, with its code and the names of every verb of `definer` (null for
// one that cannot be read, 0 in the reply), or an error.
QByteArray FetchAnswer(const QString& token, int definer, int place, const QString& names, const QStringList& code,
                       const QStringList& listing);
// The same for a definer whose only verb it is.
QByteArray FetchAnswer(const QString& token, int definer, const QString& names, const QStringList& code);
QByteArray FetchError(const QString& token, const QString& error);

// The program's name query ";{token, `#N.name ! ANY'}" as a peer reads it.
struct NameRequest {
    QString obj; // "#N"
    QString token;
};
std::optional<NameRequest> ParseNameQuery(const QString& line);
// Its answers: the name, or an error value ("E_INVIND").
QByteArray NameAnswer(const QString& token, const QString& name);
QByteArray NameError(const QString& token, const QString& error);
