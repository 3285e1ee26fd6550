#pragma once

#include "model/Message.h"
#include "model/User.h"

#include <QSharedPointer>

// Users and messages as conversation windows get them, for tests of the page.
namespace ChatFixtures {

// A contact with a signing key and one device key: a conversation with it is open.
QSharedPointer<User> member(quint32 id, const QString& login);
// A delivered, verified text message from `from`, sent on 14-12-2026 at 09:30.
QSharedPointer<Message> storedText(quint64 localId, quint32 from, const QByteArray& text);
// A small red picture as PNG bytes.
QByteArray png();

} // namespace ChatFixtures
