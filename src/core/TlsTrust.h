#pragma once
// What to do with a server's certificate. A certificate an authority vouches
// for passes as in a browser. One that no authority vouches for (self-signed,
// unknown issuer), as most MOOs have, is trusted on first use the way ssh does
// it: the user is asked once, its SHA-256 fingerprint is kept for that server,
// and any other certificate later is refused. Anything else wrong (expired,
// revoked, another name on an authority's certificate) is refused outright.
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

namespace TlsTrust {

enum class Verdict {
    Proceed,  // trusted: by an authority, or by the fingerprint kept for this server
    AskFirst, // no authority and no fingerprint kept yet: ask the user
    Changed,  // not the certificate trusted before: refuse and say so
    Refuse,   // wrong in a way trust cannot mend
};

struct Judgement {
    Verdict verdict = Verdict::Refuse;
    QString fingerprint; // of the certificate presented
    QString reasons;     // the errors in words, one a line
};

// "AB:CD:..." (32 pairs), the form browsers and openssl show.
QString Fingerprint(const QSslCertificate& cert);

// trusted: the fingerprint kept for this server, empty when none.
Judgement Judge(const QList<QSslError>& errors, const QSslCertificate& presented, const QString& trusted);

// The settings key of a server: "host:port", the host in lower case.
QString ServerKey(const QString& host, int port);

} // namespace TlsTrust
