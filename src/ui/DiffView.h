#pragma once
// A read-only view of a unified diff (git's patch text): added lines green,
// removed lines red, hunk heads grey, as every diff tool shows them.
#include <QPlainTextEdit>

class TDiffView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TDiffView(QWidget* parent = nullptr);
    // The patch; empty shows `whenEqual` instead.
    void SetDiff(const QString& patch, const QString& whenEqual = QStringLiteral("No difference."));
};
