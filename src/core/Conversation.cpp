/*
 * By default a reader never stands aside and takes no late lines, and a token conversation ignores
 * ticks and a lost connection.
 */
#include "Conversation.h"

LineControl::~LineControl() = default;

OwedReader::~OwedReader() = default;

bool OwedReader::StandsAside(quint64) const
{
    return false;
}

bool OwedReader::ReadAside(quint64, const QString&)
{
    return false;
}

TokenConversation::~TokenConversation() = default;
void TokenConversation::Tick(qint64) {}
void TokenConversation::ConnectionLost() {}
