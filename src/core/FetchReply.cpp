#include "FetchReply.h"

#include "CommandText.h"
#include "SafeForm.h"
#include "VerbReference.h"

QString FetchReply::Header() const
{
    return VerbReference::Header(object, verb, number);
}

QString FetchReply::Caption() const
{
    // A name such as "g*" becomes "\"g*\"", so the caption does not end in the "*" that marks
    // unsaved edits.
    const QString name = verb.endsWith(QLatin1Char('*')) ? QLatin1Char('"') + verb + QLatin1Char('"') : verb;
    return object + QLatin1Char(':') + name;
}

QString FetchReply::TabText() const
{
    return CommandText::JoinCrLf(lines);
}

QString FetchReply::NotFoundMessage() const
{
    const QString text = QStringLiteral("Verb not found.");
    // Only Refused adds its reason after a CR LF; NotDefined gives the bare text.
    return kind == Kind::Refused ? text + QLatin1String("\r\n") + refusal : text;
}

bool FetchReply::SafeToSend() const
{
    return kind == Kind::Verb && SafeForm::SafeToSend(object, verb) && !SafeForm::HasControlChar(names);
}

QString FetchReply::UploadRefusal(const QString& header) const
{
    VerbReference ref;
    // A reply that is not a verb, or a header that does not read, gives no refusal because nothing
    // can be told.
    if (kind != Kind::Verb || !ReadVerbReference(header, ref))
        return {};
    const QString self = object + QLatin1Char(':') + VerbNames::CommandWord(names.isEmpty() ? verb : names);
    // Only an object number is compared with the defining object; a header naming its object any
    // other way passes this step.
    if (SafeForm::IsObjectNumber(ref.object) && ref.object != object)
        return QStringLiteral("Line 0 names %1, but %2 is defined on %3.").arg(ref.object, self, object);
    // With the verb's place unknown, neither the added place nor the name's reach can be compared.
    if (index < 1)
        return {};
    if (ref.number > 0) {
        if (ref.number == index)
            return {};
        return QStringLiteral("Line 0 programs verb %1 of %2, but %3 is now its verb %4.")
            .arg(QString::number(ref.number), object, self, QString::number(index));
    }
    // Arguments after the name make "@program" pick among the verbs of that name by them.
    if (!ref.rest.isEmpty() || verbs.isEmpty())
        return {};
    // A positive result is the 1-based place of the first verb that answers to the name, and 0
    // means none answers. For example, reached 2 with index 4 means "@program" would program verb
    // 2.
    const int reached = VerbNames::FirstMatch(verbs, VerbNames::ProgramReading(VerbNames::ProgramWord(ref.verb)));
    if (reached < 0 || reached == index)
        return {};
    if (reached == 0)
        return QStringLiteral("\"@program %1:%2\" reaches no verb of %1.").arg(object, VerbNames::CommandWord(ref.verb));
    // The listing is indexed from 0 while places count from 1; an entry with no names gives an
    // empty name.
    const QString other = verbs.at(reached - 1).value_or(QString());
    return QStringLiteral("\"@program %1:%2\" would program %1:%3 (its verb %4), not %5 (its verb %6).")
        .arg(object, VerbNames::CommandWord(ref.verb), VerbNames::CommandWord(other), QString::number(reached), self,
             QString::number(index));
}
