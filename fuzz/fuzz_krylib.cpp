// Arbitrary bytes through every field helper. Besides surviving ASan and
// UBSan, a few properties that must hold for any input are checked.
#include "krylib.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Layout: byte 0 picks the text encoding and the separator length, bytes 1-4
// give the field number, then the separator, then the text.
struct Input {
    QString text;
    QString sep;
    int num = 0;
};

Input Split(const uint8_t* data, size_t size)
{
    Input in;
    if (size < 5)
        return in;
    const uint8_t mode = data[0];
    std::memcpy(&in.num, data + 1, sizeof(int));
    data += 5;
    size -= 5;
    size_t sepLen = (mode >> 1) & 3; // 0 to 3 characters
    if (sepLen > size)
        sepLen = size;
    in.sep = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(sepLen));
    data += sepLen;
    size -= sepLen;
    if (mode & 1) // raw UTF-16 code units, lone surrogates included
        in.text = QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    else // one byte per character, as received text is read
        in.text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    return in;
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // QString(const QChar*, n) reads 2-byte units: copy to aligned storage.
    QByteArray copy(reinterpret_cast<const char*>(data), qsizetype(size));
    const Input in = Split(reinterpret_cast<const uint8_t*>(copy.constData()), size_t(copy.size()));

    QString s = in.text;
    const QString field = krylib::ParseSepField(s, in.sep);
    Check(field.size() + s.size() <= in.text.size());

    s = in.text;
    const QString word = krylib::Parse(s);
    Check(word.size() + s.size() <= in.text.size());

    (void)krylib::atol(in.text);
    (void)krylib::atol(in.sep + in.text);

    Check(krylib::GetField(in.text, in.num).size() <= in.text.size());
    Check(krylib::GetSepField(in.text, in.num, in.sep).size() <= in.text.size());

    // Explode must equal repeated ParseSepField calls, and end.
    QStringList parts;
    krylib::Explode(in.text, in.sep, parts);
    QStringList expected;
    QString rest = in.text;
    while (!rest.isEmpty()) {
        const qsizetype before = rest.size();
        expected << krylib::ParseSepField(rest, in.sep);
        Check(rest.size() < before);
    }
    Check(parts == expected);
    return 0;
}
