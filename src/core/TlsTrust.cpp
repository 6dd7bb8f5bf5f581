#include "TlsTrust.h"

#include <QCryptographicHash>
#include <QStringList>

namespace TlsTrust {

namespace {

// What only says that no authority vouches for the certificate.
bool onlyUnvouched(QSslError::SslError e)
{
    switch (e) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return true;
    default:
        return false;
    }
}

} // namespace

QString Fingerprint(const QSslCertificate& cert)
{
    const QByteArray hex = cert.digest(QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(QLatin1Char(':'));
}

Judgement Judge(const QList<QSslError>& errors, const QSslCertificate& presented, const QString& trusted)
{
    Judgement j;
    if (presented.isNull()) {
        j.reasons = QStringLiteral("The server presented no certificate.");
        return j;
    }
    j.fingerprint = Fingerprint(presented);
    bool unvouched = false;
    bool nameMismatch = false;
    bool other = false;
    QStringList reasons;
    for (const QSslError& e : errors) {
        reasons << e.errorString();
        if (onlyUnvouched(e.error()))
            unvouched = true;
        else if (e.error() == QSslError::HostNameMismatch)
            nameMismatch = true;
        else if (e.error() != QSslError::NoError)
            other = true;
    }
    reasons.removeDuplicates();
    j.reasons = reasons.join(QLatin1Char('\n'));
    if (other) {
        j.verdict = Verdict::Refuse;
        return j;
    }
    if (!unvouched) {
        // An authority vouches for it: the name must match, as in a browser.
        j.verdict = nameMismatch ? Verdict::Refuse : Verdict::Proceed;
        return j;
    }
    // Nobody vouches for it, so the name it claims proves nothing either way:
    // the fingerprint is what is trusted.
    if (trusted.isEmpty())
        j.verdict = Verdict::AskFirst;
    else if (trusted.compare(j.fingerprint, Qt::CaseInsensitive) == 0)
        j.verdict = Verdict::Proceed;
    else
        j.verdict = Verdict::Changed;
    return j;
}

QString ServerKey(const QString& host, int port)
{
    return host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
}

} // namespace TlsTrust
