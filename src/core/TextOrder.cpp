/*
 * Folds case, then compares the folded forms by locale collation, so texts differing only in case
 * compare equal.
 */
#include "TextOrder.h"

namespace TextOrder {

QString Key(const QString& text) { return text.toCaseFolded(); }

int CompareKeys(const QString& a, const QString& b) { return QString::localeAwareCompare(a, b); }

int CompareIgnoringCase(const QString& a, const QString& b) { return CompareKeys(Key(a), Key(b)); }

} // namespace TextOrder
