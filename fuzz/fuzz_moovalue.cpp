// Arbitrary text, one character per byte as received text is read, through
// the MOO value reader, the evaluation reply reader and the string literal.
// Besides surviving ASan and UBSan: whatever reads writes back to a text
// that reads to the same value and writes the same text again, and a string
// literal for a command is always one string with nothing after it.
#include "MooValue.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void RoundTrip(const MooValue& v)
{
    const QString text = ToMooLiteral(v);
    qsizetype end = -1;
    const std::optional<MooValue> again = ReadMooValue(text, &end);
    Check(again.has_value() && end == text.size());
    Check(*again == v);
    Check(ToMooLiteral(*again) == text);
    const std::optional<MooValue> reply = ReadEvalReply(QStringLiteral("=> ") + text);
    Check(reply.has_value() && *reply == v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));

    qsizetype end = -1;
    const std::optional<MooValue> v = ReadMooValue(text, &end);
    Check(end >= 0 && end <= text.size());
    if (v) {
        RoundTrip(*v);
        // the value is all in the text it was read from
        qsizetype prefixEnd = -1;
        const std::optional<MooValue> prefix = ReadMooValue(QStringView(text).left(end), &prefixEnd);
        Check(prefix.has_value() && *prefix == *v && prefixEnd == end);
    }

    const std::optional<MooValue> reply = ReadEvalReply(text);
    if (reply) {
        Check(text.startsWith(QLatin1String("=> ")));
        RoundTrip(*reply);
    }

    const QString literal = MooStringLiteral(text);
    QString kept;
    for (QChar c : text) {
        if ((c.unicode() >= 32 && c.unicode() != 127) || c == u'\t')
            kept += c;
    }
    const std::optional<MooValue> str = ReadMooValue(literal, &end);
    Check(str.has_value() && end == literal.size() && *str == MooValue::Str(kept));
    for (QChar c : literal)
        Check((c.unicode() >= 32 && c.unicode() != 127) || c == u'\t');
    return 0;
}
