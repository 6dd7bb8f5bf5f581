#pragma once
// The verb list: "object:names" entries, kept in the verb list's text order
// (locale-aware, letter case ignored). An entry equal to one already held in
// that order is not added again, so "#5:Get" after "#5:get" changes nothing.
#include <QString>
#include <QStringList>

class VerbList {
public:
    // Adds entry at its place in the order; false when an equal entry is held.
    bool Add(const QString& entry);

    // Drops every entry that begins with obj + ":" (exact letter case), so a
    // new listing of obj replaces its verbs instead of merging with them.
    void RemoveObject(const QString& obj);

    bool Contains(const QString& entry) const;
    void Clear();

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QString& at(qsizetype i) const { return m_entries.at(i); }
    const QStringList& Entries() const { return m_entries; }
    // The parts of an entry: the text before its first ":" (an object holds
    // no colon), and everything after it (names may hold one).
    static QString ObjectOf(const QString& entry) { return entry.section(QLatin1Char(':'), 0, 0); }
    static QString VerbOf(const QString& entry) { return entry.section(QLatin1Char(':'), 1); }
    QStringList::const_iterator begin() const { return m_entries.cbegin(); }
    QStringList::const_iterator end() const { return m_entries.cend(); }

private:
    // Index of the first entry not before key; *found when it equals key.
    qsizetype lowerBound(const QString& key, bool* found) const;

    QStringList m_entries;
    QStringList m_keys; // case-folded entries, same order: folded once, compared often
};
