/*
 * Makes a throwaway self-signed RSA certificate and key by running the openssl command-line tool
 * into a temporary folder, then loads both PEM files into Qt types. If any step fails, nothing is
 * returned rather than a half-made pair: no folder, openssl missing, slow or failing, unreadable
 * output, or PEM that does not parse.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

std::optional<TestCertificate> MakeSelfSignedCertificate(const QString& commonName)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    // -nodes leaves the key unencrypted, so QSslKey can load it below without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), cert});
    // waitForFinished also returns false when openssl could not be started, so a missing tool ends
    // here too, and a slow one after 60 seconds at most.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return std::nullopt;
    QFile c(cert);
    QFile k(key);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Both files are read before returning, because the temporary folder and its files are removed
    // when dir goes out of scope.
    TestCertificate t{QSslCertificate(c.readAll(), QSsl::Pem), QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem)};
    if (t.cert.isNull() || t.key.isNull())
        return std::nullopt;
    return t;
}
