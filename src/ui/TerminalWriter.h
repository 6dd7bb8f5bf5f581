#pragma once
// Appends server text to the terminal pane in its colours. Text is queued as
// styled runs and written to the pane at most once a frame: laying out,
// scrolling and painting per received piece would cost more than the text.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>

#include "OutputStyle.h"

class QPlainTextEdit;

class TerminalWriter : public QObject {
    Q_OBJECT
public:
    explicit TerminalWriter(QPlainTextEdit* pane, QObject* parent = nullptr);

    // Queues text in the given style; its CR, LF and CR LF become line breaks.
    void Append(const QString& text, const OutputStyle& style);
    // Writes what is queued, drops any selection and shows the newest text.
    void WriteNow();
    bool HasPending() const { return !runs.isEmpty(); }

    // The line of the pane that holds the cursor. The pane's lines end at
    // paragraph breaks and at line separators (several lines share a block).
    static QString LineAt(const QTextCursor& cursor);

    // The pane's format for a style: colour, font style, the Courier face, background.
    static QTextCharFormat FormatFor(const OutputStyle& style);

private:
    struct Run {
        QString text;
        quint64 key;
        QTextCharFormat format;
    };
    static quint64 KeyOf(const OutputStyle& style);

    QPlainTextEdit* pane;
    QList<Run> runs;
    QHash<quint64, QTextCharFormat> formats;
    QTimer frame;
    bool endedWithCR = false;
    static constexpr int kLinesPerBlock = 32;
    int linesInBlock = 0;
};
