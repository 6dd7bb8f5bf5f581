#pragma once
// The verbs of tests/data/moo/layout_cases.txt and what a real server printed
// for them (layout_printed_<server>.txt), in one format:
//   "# ..." lines before the first case are remarks,
//   "== NAME" starts a case ("== NAME toast": ToastStunt's syntax only),
//   its code lines follow, "-- near miss" starts the second code,
//   blank lines at the end of a code are dropped.
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace LayoutCases {

struct Case {
    QString name;
    bool toastOnly = false;
    QStringList code;
    QStringList nearMiss;
};

inline QList<Case> Parse(const QString& text)
{
    QList<Case> cases;
    QStringList* into = nullptr;
    const auto trim = [](QStringList& code) {
        while (!code.isEmpty() && code.last().trimmed().isEmpty())
            code.removeLast();
    };
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("== "))) {
            if (!cases.isEmpty()) {
                trim(cases.last().code);
                trim(cases.last().nearMiss);
            }
            Case c;
            c.name = line.mid(3);
            if (c.name.endsWith(QLatin1String(" toast"))) {
                c.toastOnly = true;
                c.name.chop(6);
            }
            cases << c;
            into = &cases.last().code;
        } else if (line == QLatin1String("-- near miss") && !cases.isEmpty()) {
            into = &cases.last().nearMiss;
        } else if (into) {
            into->append(line);
        }
    }
    if (!cases.isEmpty()) {
        trim(cases.last().code);
        trim(cases.last().nearMiss);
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
        out += QStringLiteral("\n== ") + c.name + (c.toastOnly ? QStringLiteral(" toast") : QString()) + u'\n';
        for (const QString& l : c.code)
            out += l + u'\n';
        out += QStringLiteral("-- near miss\n");
        for (const QString& l : c.nearMiss)
            out += l + u'\n';
    }
    return out;
}

} // namespace LayoutCases
