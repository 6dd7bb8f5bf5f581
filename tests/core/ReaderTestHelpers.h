#pragma once
// What the reader tests and the readers' fuzz target share: lists in a form
// gtest prints readably, and a dump recording read from scratch to check the
// incremental watch against. Header only; needs the core library alone.
#include "DumpSplitter.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <string>
#include <vector>

namespace readertest {

using V = std::vector<std::string>;

inline V Std(const QStringList& l)
{
    V out;
    for (const QString& s : l)
        out.push_back(s.toStdString());
    return out;
}

inline QStringList Q(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* l : lines)
        out << QString::fromUtf8(l);
    return out;
}

// Whether a verb block is open at the end of the recording, read from scratch.
inline bool OpenAtEnd(QStringView recording)
{
    bool inBlock = false;
    for (const QString& l : SplitRecordingLines(recording)) {
        if (!inBlock)
            inBlock = l.startsWith(QLatin1String("@program"), Qt::CaseInsensitive);
        else if (l == QLatin1String("."))
            inBlock = false;
    }
    return inBlock;
}

} // namespace readertest
