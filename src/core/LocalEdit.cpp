/*
 * Reads the local-editing header "#$# edit name: <name> upload: <command>" and the text after it,
 * accepts only a few upload commands, and builds the lines or bytes sent back. LocalEditReader is
 * fed each incoming line. A header starts an edit, a lone "." ends it, and the lines between are
 * unquoted and collected up to kMaxLines and kMaxChars. An edit cut short by those limits or by
 * ConnectionLost keeps complete false. UploadLines checks the command and the text again before
 * quoting each line for the server.
 */
#include "LocalEdit.h"

#include "SafeForm.h"
#include "TextCodec.h"
#include "UploadBuilder.h"

namespace {

const QLatin1StringView kHeader("#$# edit name: ");
const QLatin1StringView kUpload(" upload: ");
const QLatin1StringView kProgram("@program ");

// Non-empty and without a blank.
bool IsBlankFree(QStringView s) { return !s.isEmpty() && !s.contains(QLatin1Char(' ')); }

// "#N" or "#N.property", as $note_editor:local_editing_info writes a note.
bool IsNoteTarget(QStringView s)
{
    // For example, "#12.description" splits into "#12" and "description"; "#12." fails because the
    // part after the dot is empty.
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return SafeForm::IsObjectNumber(s);
    return SafeForm::IsObjectNumber(s.left(dot)) && IsBlankFree(s.mid(dot + 1));
}

struct ProgramTarget {
    QStringView obj;
    QStringView verb;
};

// "@program #N:verb" and optionally " " and the argument words (the core
// writes "this  this" for "this none this": it drops the preposition "none").
std::optional<ProgramTarget> ReadProgram(QStringView upload)
{
    if (!upload.startsWith(kProgram))
        return std::nullopt;
    QStringView rest = upload.mid(kProgram.size());
    // Only the first word after "@program " names the target. "@program #5:look this  this" gives
    // obj "#5" and verb "look".
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    const QStringView ref = blank < 0 ? rest : rest.left(blank);
    // The first colon splits, so a verb part may itself hold colons.
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const ProgramTarget t{ref.left(colon), ref.mid(colon + 1)};
    // Both "#5:" and ":look" are rejected.
    if (!SafeForm::IsObjectNumber(t.obj) || t.verb.isEmpty())
        return std::nullopt;
    return t;
}

QString Shown(QStringView s)
{
    // Keeps a refusal readable: a long command shows its first 40 characters and "...".
    constexpr qsizetype kShown = 40;
    return s.size() <= kShown ? s.toString() : s.left(kShown).toString() + QStringLiteral("...");
}

} // namespace

namespace LocalEditing {

std::optional<LocalEdit> ReadHeader(QStringView line)
{
    if (!line.startsWith(kHeader))
        return std::nullopt;
    const QStringView rest = line.mid(kHeader.size());
    // The name may hold " upload: " (a mail subject, an object's name); the command comes last.
    const qsizetype at = rest.lastIndexOf(kUpload);
    // Without " upload: " the line is not a header and stays with whoever else reads lines.
    if (at < 0)
        return std::nullopt;
    LocalEdit e;
    e.name = rest.left(at).toString();
    e.upload = rest.mid(at + kUpload.size()).toString();
    // The refusal is worked out once, when the header is read; uploadSafe records whether it is
    // empty.
    e.refusal = UploadRefusal(e.upload);
    e.uploadSafe = e.refusal.isEmpty();
    return e;
}

QString UploadRefusal(QStringView upload)
{
    // Empty and control characters are checked before any accepted form, so no accepted form can
    // carry a control character.
    if (upload.isEmpty())
        return QStringLiteral("The edit names no command to save it.");
    if (SafeForm::HasControlChar(upload))
        return QStringLiteral("The command to save this text holds a control character.");
    if (ReadProgram(upload))
        return {};
    // A note command counts only with a note target after it, as in "@set-note-text #7.text".
    for (const QLatin1StringView cmd : {QLatin1StringView("@set-note-text "), QLatin1StringView("@set-note-string ")})
        if (upload.startsWith(cmd) && IsNoteTarget(upload.mid(cmd.size())))
            return {};
    // This command must match exactly, with nothing after it.
    if (upload == QLatin1StringView("@@sendmail"))
        return {};
    return QStringLiteral("\"%1\" is not a command that local editing saves with.").arg(Shown(upload));
}

// "@program" uploads get the Compile answer, and every other command gets Line.
Answer AnswerOf(const LocalEdit& edit) { return edit.upload.startsWith(kProgram) ? Answer::Compile : Answer::Line; }

bool IsInputPrompt(QStringView line)
{
    return line.startsWith(QLatin1StringView("[Type ")) && line.contains(QLatin1StringView(" of input"))
        && line.endsWith(QLatin1Char(']'));
}

std::optional<std::pair<QString, QString>> VerbOf(const LocalEdit& edit)
{
    // Only an accepted upload yields a verb; the target is then read again from the command.
    if (!edit.uploadSafe)
        return std::nullopt;
    const std::optional<ProgramTarget> t = ReadProgram(edit.upload);
    if (!t)
        return std::nullopt;
    // "g*et" becomes "get", while "*" and "*get" keep their star.
    QString verb = t->verb.toString();
    // @program's own rule: a "*" anywhere but first is dropped.
    if (verb.indexOf(QLatin1Char('*')) > 0)
        verb.remove(QLatin1Char('*'));
    return std::make_pair(t->obj.toString(), verb);
}

QStringList TabLines(const LocalEdit& edit)
{
    QStringList out;
    out.reserve(edit.lines.size() + 2);
    out << edit.upload << edit.lines << QStringLiteral(".");
    return out;
}

namespace {

QString TextRefusal(const LocalEdit& edit, const QStringList& text)
{
    // Uses the refusal stored at ReadHeader, and works it out again when none is stored.
    if (!edit.uploadSafe)
        return edit.refusal.isEmpty() ? UploadRefusal(edit.upload) : edit.refusal;
    // A line break would split one text line into two server lines; the line number reported
    // counts from 1.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i).contains(QLatin1Char('\r')) || text.at(i).contains(QLatin1Char('\n')))
            return QStringLiteral("Line %1 of the text holds a line break.").arg(i + 1);
    return {};
}

} // namespace

QStringList UploadLines(const LocalEdit& edit, const QStringList& text, QString* refusal)
{
    const QString why = TextRefusal(edit, text);
    if (refusal)
        *refusal = why;
    if (!why.isEmpty())
        return {};
    QStringList out;
    out.reserve(text.size() + 2);
    out << edit.upload;
    for (const QString& l : text)
        out << (UploadBuilder::NeedsDot(l) ? QLatin1Char('.') + l : l);
    out << QStringLiteral(".");
    return out;
}

QByteArray UploadBytes(const LocalEdit& edit, const QStringList& text, QString* refusal)
{
    const QStringList lines = UploadLines(edit, text, refusal);
    if (lines.isEmpty())
        return {};
    // Each line's length plus one for its LF, so the text is built without reallocating.
    qsizetype size = 0;
    for (const QString& l : lines)
        size += l.size() + 1;
    QString all;
    all.reserve(size);
    for (const QString& l : lines) {
        all += l;
        all += QLatin1Char('\n');
    }
    // The joined text is sent in single-byte form, with LF after every line, the final "."
    // included.
    return TextCodec::ToSingleByte(all);
}

} // namespace LocalEditing

LocalEditReader::Result LocalEditReader::Feed(const QString& line)
{
    if (!m_reading) {
        std::optional<LocalEdit> header = LocalEditing::ReadHeader(line);
        if (!header)
            return Result::NotMine;
        m_edit = std::move(*header);
        m_reading = true;
        m_chars = 0;
        return Result::Taken;
    }
    // Only a bare "." ends the edit; ".." is a quoted line holding ".".
    if (line == QLatin1String(".")) {
        m_edit.complete = true;
        m_reading = false;
        return Result::Finished;
    }
    // The core's quoting (dump_lines): one "." more in front of such lines.
    const QString text = line.startsWith(QLatin1Char('.')) ? line.mid(1) : line;
    // Characters are counted after unquoting, and the line that crosses the limit is counted too.
    m_chars += text.size();
    // The line that reaches a limit is dropped. With m_reading false, later lines go through
    // ReadHeader and come back NotMine unless one is a new header.
    if (m_edit.lines.size() >= kMaxLines || m_chars > kMaxChars) {
        m_reading = false; // complete stays false; the rest is no longer taken
        return Result::Finished;
    }
    m_edit.lines << text;
    return Result::Taken;
}

LocalEdit LocalEditReader::TakeEdit()
{
    LocalEdit e = std::move(m_edit);
    // Resets the reader so no part of a taken edit lingers into the next one.
    m_edit = LocalEdit();
    return e;
}

std::optional<LocalEdit> LocalEditReader::ConnectionLost()
{
    // With no edit in progress, nothing was cut off.
    if (!m_reading)
        return std::nullopt;
    m_reading = false;
    // The partial edit is handed back, marked incomplete.
    m_edit.complete = false;
    return TakeEdit();
}
