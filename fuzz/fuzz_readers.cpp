// Arbitrary lines through every reader of the server's replies, the fetch
// collector, the upload builder and the dump splitter with its watch.
// Besides surviving ASan and UBSan, properties that hold for any input are
// checked: nothing read is longer than its line, readers agree with their
// own recognisers, and the watch agrees with a fresh split.
#include "ReaderTestHelpers.h"
#include "CompileReply.h"
#include "DumpSplitter.h"
#include "FetchReply.h"
#include "MooValue.h"
#include "VerbFetch.h"
#include "NameList.h"
#include "NameReply.h"
#include "SafeForm.h"
#include "Traceback.h"
#include "UploadBuilder.h"
#include "VerbList.h"
#include "VerbReference.h"
#include "VerbRowOrder.h"
#include "VerbsReply.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

using readertest::OpenAtEnd;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Byte 0 picks the encoding: one byte per character as received text is
// read, or raw UTF-16 code units (lone surrogates included).
QString Text(const uint8_t* data, size_t size)
{
    if (size == 0)
        return QString();
    if (data[0] & 1) {
        QByteArray copy(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)); // aligned
        return QString(reinterpret_cast<const QChar*>(copy.constData()), copy.size() / 2);
    }
    return QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
}

void Lines(const QString& line)
{
    const qsizetype n = line.size();

    QString obj, verb;
    const bool ok = ParseVerbText(line, obj, verb);
    Check(obj.size() <= n && verb.size() <= n);
    Check(ok == (!obj.isEmpty() && !verb.isEmpty()));
    Check(!verb.contains(QLatin1Char('*')));
    ReadVerbLine(line, obj, verb);
    Check(obj.size() <= n && verb.size() <= n);
    (void)SafeForm::SafeToSend(obj, verb);

    const VerbsReply v = ReadVerbsReply(line);
    Check(v.isListing == line.startsWith(QLatin1String(";verb"), Qt::CaseInsensitive));
    Check(v.object.size() <= n);
    for (const QString& s : v.verbs)
        Check(s.size() <= n);
    if (v.SafeToSend())
        Check(SafeForm::IsObjectNumber(v.object));
    VerbList list;
    for (const QString& e : v.Entries())
        list.Add(e);
    list.RemoveObject(v.object);
    Check(list.isEmpty());

    const NameReply name = ReadNameReply(line);
    Check(name.name.size() <= n);
    NameList names;
    names.SetValue(line, name.name);
    Check(names.Contains(line) == !name.name.isEmpty());

    const CompileLine c = ReadCompileLine(line);
    Check(c.message.size() <= n);
    Check((c.kind == CompileLine::Kind::Error) == line.startsWith(QLatin1String("Line ")));

    const TracebackLine first = ReadTracebackFirstLine(line);
    Check(first.matched == IsTracebackFirstLine(line));
    Check(first.reference.size() <= n && first.message.size() <= n && first.lineText.size() <= n);
    if (first.SafeToSend())
        Check(SafeForm::IsObjectNumber(first.object) && !SafeForm::HasControlChar(first.verb));
    const TracebackLine caller = ReadTracebackCallerLine(line);
    Check(caller.matched == IsTracebackCallerLine(line));
    Check(caller.reference.size() <= n);
    if (caller.SafeToSend())
        Check(SafeForm::IsObjectNumber(caller.object) && !SafeForm::HasControlChar(caller.verb));

    const DumpHeader h = ReadDumpHeader(line);
    Check(h.caption.size() <= n && h.object.size() <= n && h.verb.size() <= n);

    VerbRow a{line, line, line, line};
    VerbRow b{obj, verb, obj, verb};
    for (int sortby = 0; sortby < 4; ++sortby) {
        Check(CompareVerbRows(a, a, sortby) == 0);
        const int ab = CompareVerbRows(a, b, sortby);
        const int ba = CompareVerbRows(b, a, sortby);
        Check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = Text(data, size);

    // The whole input as a recording, then line by line as the decoder hands
    // lines over (split at LF, trailing characters of code 32 or less gone).
    const QList<DumpBlock> blocks = SplitDump(text);
    for (const DumpBlock& b : blocks) {
        Check(b.lines.size() >= 2 && b.lines.last() == QLatin1String("."));
        Check(b.Text().size() <= text.size() + 2 * b.lines.size());
    }
    DumpBlockWatch watch;
    const qsizetype half = text.size() / 2;
    watch.Update(QStringView(text).left(half));
    Check(watch.Update(text) == OpenAtEnd(text));

    QStringList lines;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        qsizetype end = raw.size();
        while (end > 0 && raw.at(end - 1).unicode() <= 32)
            --end;
        lines << raw.left(end);
    }
    for (const QString& line : lines) {
        Lines(line);
        // A fetch reply line, read as the router reads one.
        if (!VerbFetch::TokenOf(line, QStringLiteral("tw-")).isEmpty()) {
            if (const std::optional<MooValue> v = ReadEvalReply(line)) {
                const FetchReply r = VerbFetch::Read(*v, QStringLiteral("#1"));
                if (r.kind == FetchReply::Kind::Verb)
                    Check(r.lines.first().startsWith(QLatin1String("@program ")) && r.lines.last() == QLatin1String("."));
                (void)r.TabText();
            }
        }
    }

    const QByteArray upload = UploadBuilder::Build(lines);
    Check(upload.endsWith('\n'));
    Check(upload.size() >= lines.size());
    return 0;
}
