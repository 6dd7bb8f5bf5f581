#pragma once
// The one text order of the verb list and its columns: locale-aware and blind
// to letter case, so "#5:Get" and "#5:get" sort together and count as equal.
#include <QString>

namespace TextOrder {

// Negative when a goes first, 0 when the two are equal in this order.
int CompareIgnoringCase(const QString& a, const QString& b);

// The case-folded form the comparison works on; lists that compare one text
// many times keep it instead of folding again.
QString Key(const QString& text);

// Two keys made by Key().
int CompareKeys(const QString& a, const QString& b);

} // namespace TextOrder
