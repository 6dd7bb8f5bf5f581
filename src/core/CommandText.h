#pragma once
// The commands a text typed or pasted into the command line stands for.
#include <QString>
#include <QStringList>

namespace CommandText {

// One command per line: CR LF, CR and LF each end a line (the server ends a
// command at any of them). A final line break ends the last command and starts
// none; an empty line between two is an empty command, and an empty text is
// one empty command.
QStringList Lines(const QString& text);

// Lines as the server writes them: each followed by CR LF.
QString JoinCrLf(const QStringList& lines);

} // namespace CommandText
