#pragma once
#include <QString>

// Where the real server transcripts and the tests' own data live.
inline QString FixturePath(const QString& name) { return QStringLiteral(TARNWICK_FIXTURES "/") + name; }
inline QString TestDataPath(const QString& name) { return QStringLiteral(TARNWICK_TESTDATA "/") + name; }
