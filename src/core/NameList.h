#pragma once
// Object names learnt from the server, as name=value pairs in the order they
// were learnt. Names are looked up without regard to letter case.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class NameList {
public:
    // The value stored for name; empty when there is none.
    QString Value(const QString& name) const;
    bool Contains(const QString& name) const;

    // A new name is appended, a known one keeps its place and gets the new
    // value, and the empty value removes the entry (the name counts as not
    // known again, so it is asked for once more).
    void SetValue(const QString& name, const QString& value);

    qsizetype size() const { return m_pairs.size(); }
    bool isEmpty() const { return m_pairs.isEmpty(); }
    void Clear();

    // "name=value" per entry, in order.
    QStringList ToStrings() const;

private:
    struct Pair {
        QString name;
        QString value;
    };
    void reindex();

    QList<Pair> m_pairs;
    QHash<QString, qsizetype> m_index; // case-folded name -> position
};
