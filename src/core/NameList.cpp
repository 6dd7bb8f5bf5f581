/*
 * Keeps name=value pairs in a list in the order they were added, plus a hash from case-folded name
 * to list position. Lookups ignore letter case while ToStrings keeps the order. SetValue keeps the
 * list and the hash in step: an append records the new position, and a removal rebuilds the whole
 * index.
 */
#include "NameList.h"

namespace {
QString Fold(const QString& name) { return name.toCaseFolded(); }
} // namespace

QString NameList::Value(const QString& name) const
{
    const auto it = m_index.constFind(Fold(name));
    return it == m_index.cend() ? QString() : m_pairs.at(*it).value;
}

bool NameList::Contains(const QString& name) const { return m_index.contains(Fold(name)); }

void NameList::SetValue(const QString& name, const QString& value)
{
    const QString key = Fold(name);
    const auto it = m_index.constFind(key);
    if (value.isEmpty()) {
        if (it != m_index.cend()) {
            // removeAt shifts every later pair down by one, so the positions stored in m_index are
            // stale until reindex rebuilds them.
            m_pairs.removeAt(*it);
            reindex();
        }
        return;
    }
    if (it != m_index.cend()) {
        m_pairs[*it] = {name, value}; // the entry takes the spelling of the latest call
        return;
    }
    m_index.insert(key, m_pairs.size());
    m_pairs.append({name, value});
}

void NameList::Clear()
{
    m_pairs.clear();
    m_index.clear();
}

QStringList NameList::ToStrings() const
{
    QStringList out;
    out.reserve(m_pairs.size());
    for (const Pair& p : m_pairs)
        out << p.name + QLatin1Char('=') + p.value;
    return out;
}

void NameList::reindex()
{
    m_index.clear();
    for (qsizetype i = 0; i < m_pairs.size(); ++i)
        m_index.insert(Fold(m_pairs.at(i).name), i);
}
