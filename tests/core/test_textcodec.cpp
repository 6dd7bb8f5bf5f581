/*
 * Tests TextCodec's single-byte conversion. ToSingleByte writes one byte per character and writes
 * '?' for anything above 0xFF. FromSingleByte maps each byte to the code point of the same value.
 * Together they let all 256 byte values round-trip.
 */
#include "TextCodec.h"

#include <gtest/gtest.h>

namespace {

struct CodecCase {
    const char* name;
    QString text;
    QByteArray bytes;
};

class ToSingleByteTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(ToSingleByteTest, OneBytePerCharacter)
{
    EXPECT_EQ(TextCodec::ToSingleByte(GetParam().text), GetParam().bytes);
}

// The C1 control 0x85 and NUL are kept as bytes. A surrogate pair becomes a single '?' rather than
// two, and a lone high surrogate also becomes '?'.
INSTANTIATE_TEST_SUITE_P(
    Table, ToSingleByteTest,
    ::testing::Values(
        CodecCase{"ascii", QStringLiteral("look"), QByteArray("look")},
        CodecCase{"latin1_e_acute", QString(QChar(0xE9)), QByteArray("\xE9")},
        CodecCase{"c1_control_kept", QString(QChar(0x85)), QByteArray("\x85")},
        CodecCase{"euro_sign_not_latin1", QString(QChar(0x20AC)), QByteArray("?")},
        CodecCase{"cjk", QString::fromUtf8("say \xE4\xBD\xA0"), QByteArray("say ?")},
        CodecCase{"surrogate_pair_is_one_char", QString::fromUtf8("a\xF0\x9F\x98\x80" "b"), QByteArray("a?b")},
        CodecCase{"lone_high_surrogate", QString(QChar(0xD800)) + QLatin1Char('x'), QByteArray("?x")},
        CodecCase{"nul", QString(QChar(0)), QByteArray(1, '\0')}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TextCodec, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = TextCodec::FromSingleByte(all);
    ASSERT_EQ(text.size(), 256);
    // Each byte b must become code point b, with no remapping of the range 0x80 to 0x9F.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(text.at(b).unicode(), b);
    EXPECT_EQ(TextCodec::ToSingleByte(text), all);
}

} // namespace
