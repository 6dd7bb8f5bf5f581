#pragma once
// Self-signed certificates made for a test run by the openssl tool, so no key
// lives in the repository.
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <optional>

struct TestCertificate {
    QSslCertificate cert;
    QSslKey key;
};

// For 127.0.0.1 (the name and an IP subjectAltName); nothing when openssl failed.
std::optional<TestCertificate> MakeSelfSignedCertificate(const QString& commonName = QStringLiteral("127.0.0.1"));
