/*
 * Keeps m_entries and m_keys as parallel lists sorted by TextOrder::CompareKeys over the keys:
 * lowerBound binary-searches the keys, Add inserts into both at one index, and RemoveObject
 * compacts both together, so index i in one always belongs to index i in the other.
 */
#include "VerbList.h"

#include "TextOrder.h"

qsizetype VerbList::lowerBound(const QString& key, bool* found) const
{
    qsizetype lo = 0, hi = m_keys.size();
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        // With keys "a", "c" and key "b": mid 1 is not below, so hi becomes 1; mid 0 is below, so
        // lo becomes 1; the result is 1 with found false.
        if (TextOrder::CompareKeys(m_keys.at(mid), key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < m_keys.size() && TextOrder::CompareKeys(m_keys.at(lo), key) == 0;
    return lo;
}

bool VerbList::Add(const QString& entry)
{
    const QString key = TextOrder::Key(entry);
    bool found = false;
    const qsizetype at = lowerBound(key, &found);
    if (found)
        return false;
    m_entries.insert(at, entry);
    m_keys.insert(at, key);
    return true;
}

void VerbList::RemoveObject(const QString& obj)
{
    const QString prefix = obj + QLatin1Char(':');
    qsizetype out = 0;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).startsWith(prefix, Qt::CaseSensitive))
            continue;
        if (out != i) {
            m_entries[out] = m_entries.at(i);
            m_keys[out] = m_keys.at(i);
        }
        ++out;
    }
    m_entries.resize(out);
    m_keys.resize(out);
}

bool VerbList::Contains(const QString& entry) const
{
    bool found = false;
    lowerBound(TextOrder::Key(entry), &found);
    return found;
}

void VerbList::Clear()
{
    m_entries.clear();
    m_keys.clear();
}
