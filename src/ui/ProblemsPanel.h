#pragma once
// The list of problems under a code tab's editor: one row per problem, errors
// (what the server would refuse) apart from warnings, with the line as the
// gutter counts it. Double-click or Enter asks to show the place.
#include <QList>
#include <QTreeWidget>

#include "MooSyntax.h"

class TProblemsPanel : public QTreeWidget {
    Q_OBJECT
public:
    explicit TProblemsPanel(QWidget* parent = nullptr);

    // lineOffset: the editor line of the code's first line (1 under a "@program" header).
    void SetProblems(const QList<MooProblem>& problems, int lineOffset);
    const QList<MooProblem>& Problems() const { return m_problems; }
    int ErrorCount() const;

signals:
    // The editor's line (as the gutter counts) and column of the chosen problem.
    void Jump(int line, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void jumpTo(QTreeWidgetItem* item);

    QList<MooProblem> m_problems;
    int m_offset = 0;
};
