#pragma once
// The verbs of tests/data/moo/language_cases.txt and what a real server made of
// each (language_printed_<server>.txt), in one format:
//   "# ..." lines before the first case are remarks,
//   "== NAME" starts a case ("== NAME toast" or "== NAME lambda": that server only),
//   its lines follow (blank lines at its end are dropped); in a recorded file they are the server's listing of the
//   programmed verb (verb_code()), then "-- errors" and the errors
//   set_verb_code() gave, one a line ("Line 2:  syntax error").
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "MooTokens.h"

namespace LanguageCases {

struct Case {
    QString name;
    QString only; // "toast", "lambda" or empty
    QStringList code; // the code, or the server's listing
    QStringList errors; // recorded: the server's compile errors

    bool For(MooDialect dialect) const
    {
        return only.isEmpty() || (only == QLatin1String("toast")) == (dialect == MooDialect::ToastStunt);
    }
};

inline QList<Case> Parse(const QString& text)
{
    QList<Case> cases;
    QStringList* into = nullptr;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("== "))) {
            Case c;
            c.name = line.mid(3);
            for (const char* only : {"toast", "lambda"}) {
                if (c.name.endsWith(u' ' + QLatin1String(only))) {
                    c.only = QLatin1String(only);
                    c.name.chop(qsizetype(qstrlen(only)) + 1);
                }
            }
            cases << c;
            into = &cases.last().code;
        } else if (line == QLatin1String("-- errors") && !cases.isEmpty()) {
            into = &cases.last().errors;
        } else if (into) {
            into->append(line);
        }
    }
    // Blank lines between cases belong to none (no listing holds one).
    for (Case& c : cases) {
        for (QStringList* lines : {&c.code, &c.errors})
            while (!lines->isEmpty() && lines->constLast().trimmed().isEmpty())
                lines->removeLast();
    }
    return cases;
}

inline std::optional<QList<Case>> Read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Parse(QString::fromUtf8(f.readAll()));
}

inline QString Write(const QString& remark, const QList<Case>& cases)
{
    QString out = remark;
    for (const Case& c : cases) {
        out += QStringLiteral("== ") + c.name + u'\n';
        for (const QString& l : c.code)
            out += l + u'\n';
        if (!c.errors.isEmpty()) {
            out += QStringLiteral("-- errors\n");
            for (const QString& l : c.errors)
                out += l + u'\n';
        }
    }
    return out;
}

// "Line 3:  syntax error" -> 3, and the message.
inline int ErrorLine(const QString& error, QString* message = nullptr)
{
    const qsizetype colon = error.indexOf(QLatin1String(":  "));
    if (!error.startsWith(QLatin1String("Line ")) || colon < 0)
        return 0;
    if (message)
        *message = error.mid(colon + 3);
    return error.mid(5, colon - 5).toInt();
}

} // namespace LanguageCases
