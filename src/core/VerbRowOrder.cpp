/*
 * Compares two verb-list rows for the column sort; for every column but Detail, a tie on the
 * chosen column falls to a second one.
 */
#include "VerbRowOrder.h"

#include "TextOrder.h"
#include "krylib.h"

namespace {

int CompareNumbers(qint32 a, qint32 b) { return a < b ? -1 : (a > b ? 1 : 0); }

} // namespace

// mid(1) drops the '#', so "#-3" gives -3 and "#abc" gives 0, which sorts such captions before #1.
qint32 ObjectNumberOf(const QString& caption) { return krylib::atol(caption.mid(1)); }

int CompareVerbRows(const VerbRow& a, const VerbRow& b, int sortby)
{
    int r = 0;
    switch (sortby) {
    case 0:
        r = CompareNumbers(ObjectNumberOf(a.object), ObjectNumberOf(b.object));
        return r != 0 ? r : TextOrder::CompareIgnoringCase(a.verb, b.verb);
    case 1:
        r = TextOrder::CompareIgnoringCase(a.name, b.name);
        return r != 0 ? r : TextOrder::CompareIgnoringCase(a.verb, b.verb);
    case 2:
        r = TextOrder::CompareIgnoringCase(a.verb, b.verb);
        return r != 0 ? r : CompareNumbers(ObjectNumberOf(a.object), ObjectNumberOf(b.object));
    case 3:
        return TextOrder::CompareIgnoringCase(a.detail, b.detail);
    default:
        return 0;
    }
}
