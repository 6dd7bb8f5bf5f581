#include "FetchReply.h"

#include "CommandText.h"
#include "SafeForm.h"

QString FetchReply::TabText() const
{
    return CommandText::JoinCrLf(lines);
}

QString FetchReply::NotFoundMessage() const
{
    const QString text = QStringLiteral("Verb not found.");
    return kind == Kind::Refused ? text + QLatin1String("\r\n") + refusal : text;
}

bool FetchReply::SafeToSend() const
{
    return kind == Kind::Verb && SafeForm::SafeToSend(object, verb);
}
