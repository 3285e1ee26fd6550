#include "core/Helpers.h"
#include "model/HistoryRequest.h"
#include "model/MessageData.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "protocol/JsonNumbers.h"
#include "protocol/MessageCipher.h"
#include "protocol/MessagingService.h"
#include "protocol/PushRouter.h"
#include "protocol/RequestChannel.h"
#include "protocol/messaging/ChatEncryptor.h"
#include "protocol/messaging/OwnCopies.h"
#include "protocol/messaging/PushBatch.h"
#include "protocol/Signatures.h"
#include "storage/SQLiteManager.h"
#include "storage/gaps/HistoryGaps.h"
#include "tests/protocol/messaging/MessagingFixtures.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <memory>
#include "tests/support/Waits.h"

namespace {
constexpr quint32 kChat = 500;
}

class TestMessagingService : public QObject
{
    Q_OBJECT
private:
    TestAccount m_me;
    TestAccount m_peer;
    // Per test:
    ChatEncryptor m_encryptor;
    std::unique_ptr<TestStorage> m_store;
    std::unique_ptr<MessagingService> m_service;
    std::unique_ptr<PushRouter> m_router;
    QList<QJsonObject> m_sent;
    QList<MessagingService::ReplyCallback> m_callbacks;
    QSharedPointer<User> m_peerUser;
    QSharedPointer<Chat> m_chat;

    QList<QJsonObject> sent(const QString& action) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject& r : m_sent) {
            if (r.value("action").toString() == action)
                result.append(r);
        }
        return result;
    }

    QSharedPointer<Message> newOutgoing(const QByteArray& text, quint32 chatId = kChat)
    {
        Message* m = m_store->service().createNewMessage(chatId, text, 0, Message::Sending, 0, 0, 0.0f, m_me.userId,
                                                         QString(), false, false, true, false);
        return QSharedPointer<Message>(m, deleteLaterDeleter);
    }

    // Sends through the chat and the service; the request that went out.
    QJsonObject sendText(const QByteArray& text, QSharedPointer<Message>* out = nullptr)
    {
        const QSharedPointer<Message> m = newOutgoing(text);
        m_chat->sendMessage(m);
        if (out)
            *out = m;
        return m_sent.isEmpty() ? QJsonObject() : m_sent.last();
    }

    // The reply callback of the last request of the action.
    MessagingService::ReplyCallback callbackOf(const QString& action) const
    {
        for (int i = m_sent.size() - 1; i >= 0; --i) {
            if (m_sent[i].value("action").toString() == action)
                return m_callbacks[i];
        }
        return [](const QJsonObject&) { QFAIL("no such request"); };
    }

    // The local ids of the messages sent, in the order they went out.
    QList<quint64> sentIds() const
    {
        QList<quint64> ids;
        for (const QJsonObject& r : sent(QStringLiteral("send_message")))
            ids.append(r["client_message_id"].toVariant().toULongLong());
        return ids;
    }

    // The connection went before any answer; a new one is signed in and its
    // contact list comes (it sends again what it finds unsent).
    void signInAgain()
    {
        m_service->connectionChanged();
        m_chat->reconnect();
        m_service->getContactList();
        contactListArrives();
    }

    void contactListArrives()
    {
        const QJsonObject chat{{"status", "active"}, {"chat_participant_ids", QJsonArray{2000}}};
        callbackOf("get_contacts")({{"chat_participants", QJsonObject{{"2000", m_peer.record()}}},
                                    {"contacts", QJsonObject{{QString::number(kChat), chat}}}});
    }

    // The text as the peer reads it from a request.
    QByteArray peerReads(const QJsonObject& request, const SecureBuffer& key)
    {
        QByteArray plain;
        if (!MessageCipher::decryptText(QByteArray::fromBase64(request["text"].toString().toLatin1()), key,
                                        &plain))
            return "<undecryptable>";
        return plain;
    }

    // The chat stores the peer's messages `ids` ("as sent", under `key`) and
    // is caught up with its events, the newest 10: a real event would move
    // the cursor. The caller checks QTest::currentTestFailed().
    void caughtUpTo10(const QList<quint64>& ids, const SecureBuffer& key)
    {
        for (quint64 stored : ids)
            QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, stored, "as sent", key)));
        ChatTable& chats = *m_store->tables().chats;
        QVERIFY(chats.add(m_chat));
        chats.setLastMessagesEventId(kChat, 10);
        m_chat->setLastMessageEventId(10);
        m_service->context().contactListApplied = true;
    }

private slots:
    void initTestCase()
    {
        m_me = TestAccount::make(1000, 10);
        m_peer = TestAccount::make(2000, 9);
    }

    void init()
    {
        m_me.becomeMe();
        User::setSelfChatId(0);
        m_sent.clear();
        m_callbacks.clear();
        m_store = std::make_unique<TestStorage>();
        QVERIFY(m_store->isOpen());
        ModelServices::bindChatCipher(&m_encryptor);
        m_service = std::make_unique<MessagingService>();
        m_service->setTables(m_store->tables());
        m_router = std::make_unique<PushRouter>();
        m_service->registerPushes(*m_router);
        m_service->setSigningSecret(&m_me.secret);
        m_service->setDeviceKey([this] { return m_me.rsa.get(); });
        m_service->setSender([this](QJsonObject& request, MessagingService::ReplyCallback callback) {
            m_sent.append(request);
            m_callbacks.append(callback);
            return quint64(m_sent.size());
        });
        m_peerUser = QSharedPointer<User>(new User, deleteLaterDeleter);
        m_peerUser->setId(m_peer.userId);
        m_peerUser->setSigningKey(m_peer.signingKey);
        m_peerUser->setKeys({{m_peer.deviceId, m_peer.pem}});
        m_chat = QSharedPointer<Chat>(new Chat, deleteLaterDeleter);
        m_chat->setId(kChat);
        m_chat->setStatus(ChatStatus::Active);
        m_chat->addParticipant(m_peerUser);
        m_service->registerUser(m_peerUser);
        m_service->registerChat(m_chat);
        connect(m_chat.data(), &Chat::messageCreated, m_service.get(), &MessagingService::sendMessage);
        connect(m_chat.data(), &Chat::messageEdited, m_service.get(), &MessagingService::editMessage);
    }

    void cleanup()
    {
        m_chat.reset();
        m_peerUser.reset();
        m_router.reset();
        m_service.reset();
        m_store.reset();
        ModelServices::bindChatCipher(nullptr);
    }

    void sendingThroughToDelivered()
    {
        QSharedPointer<Message> m;
        const QJsonObject first = sendText("hello peer", &m);
        QCOMPARE(first["action"].toString(), QStringLiteral("send_message"));
        QCOMPARE(first["client_message_id"].toVariant().toULongLong(), m->getId());
        QCOMPARE(first["chat_id"].toInt(), int(kChat));
        // Wrapped for the peer's device and the own device, signed by me.
        const QJsonObject keys = first["keys"].toObject();
        QCOMPARE(keys.keys(), (QStringList{"10", "9"}));
        const QByteArray decoded = QByteArray::fromBase64(first["text"].toString().toLatin1());
        QVERIFY(Signatures::verify(decoded, first["signature"].toString(), m_me.signingKey));
        const SecureBuffer peerKey = MessageCipher::unwrapKey(
            QByteArray::fromBase64(keys["9"].toString().toLatin1()), m_peer.rsa.get());
        QCOMPARE(peerReads(first, peerKey), QByteArray("hello peer"));
        QCOMPARE(m->getStatus(), Message::Sending);

        QSignalSpy serverIds(m_chat.data(), &Chat::messageServerIdReceived);
        m_callbacks.first()(QJsonObject{{"id", 77}, {"lifetime", 0}});
        QCOMPARE(serverIds.count(), 1);
        QCOMPARE(m->getStatus(), Message::Sent);
        QCOMPARE(m_store->byServerId(77)->status, int(Message::Sent));

        // The second message relies on the key the peer already holds.
        const QJsonObject second = sendText("again");
        QVERIFY(!second.contains("keys"));
        QCOMPARE(peerReads(second, peerKey), QByteArray("again"));

        QSignalSpy statuses(m_chat.data(), &Chat::messagesStatusChanged);
        QVERIFY(m_router->route({{"event", "messages_delivered"}, {"chat_id", int(kChat)}, {"ids", QJsonArray{77}}}));
        QCOMPARE(m_store->byServerId(77)->status, int(Message::Delivered));
        QCOMPARE(statuses.count(), 1);
        // Read is never overwritten by a late delivery.
        m_store->service().updateMessageStatus(77, Message::Read);
        m_router->route({{"event", "messages_delivered"}, {"chat_id", int(kChat)}, {"ids", QJsonArray{77}}});
        QCOMPARE(m_store->byServerId(77)->status, int(Message::Read));
    }

    // The server pushes an own message back to this device, before or after
    // its answer to the send: one row stays, Sent with the server's id, and
    // the windows are told of no received message. The same push made on
    // another device of the account is a message of its own.
    void anOwnMessagePushedBackIsKeptOnce_data()
    {
        QTest::addColumn<bool>("pushFirst");
        QTest::newRow("push before the answer") << true;
        QTest::newRow("answer before the push") << false;
    }
    void anOwnMessagePushedBackIsKeptOnce()
    {
        QFETCH(bool, pushFirst);
        QSharedPointer<Message> m;
        const QJsonObject request = sendText("mine", &m);
        const QJsonObject echo{{"event", "message_sent"}, {"chat_id", int(kChat)}, {"from_id", qint64(m_me.userId)},
                               {"id", 77}, {"text", request["text"]}, {"signature", request["signature"]},
                               {"key", request["keys"].toObject()[QString::number(m_me.deviceId)]},
                               {"time", qint64(1700000000000)}, {"lifetime", 0}, {"edited", false}};
        QSignalSpy received(m_chat.data(), &Chat::messageReceived);
        QSignalSpy serverIds(m_chat.data(), &Chat::messageServerIdReceived);
        const auto answer = callbackOf("send_message");
        if (!pushFirst)
            answer(QJsonObject{{"id", 77}, {"lifetime", 0}});
        QVERIFY(m_router->route(echo));
        // A status the peer reports between the push and the answer is not undone by the answer.
        m_router->route({{"event", "messages_delivered"}, {"chat_id", int(kChat)}, {"ids", QJsonArray{77}}});
        if (pushFirst)
            answer(QJsonObject{{"id", 77}, {"lifetime", 0}});
        QCOMPARE(m_store->count("messages"), 1);
        QCOMPARE(m_store->byServerId(77)->localId, m->getId());
        QCOMPARE(m_store->byServerId(77)->status, int(Message::Delivered));
        QCOMPARE(m->getServerId(true), quint64(77));
        QCOMPARE(received.count(), 0);
        QCOMPARE(serverIds.count(), 1);
        QVERIFY(sent("set_messages_delivered").isEmpty());

        // Written on the account's other device: stored as the own message it is.
        const SecureBuffer key = MessageCipher::newChatKey();
        QVERIFY(m_router->route(pushedMessage(m_me, m_me, kChat, 78, "from my other device", key)));
        QCOMPARE(m_store->count("messages"), 2);
        QCOMPARE(m_store->byServerId(78)->text, QByteArray("from my other device"));
        QCOMPARE(received.count(), 1);
    }

    // The peer's device reports the message delivered before the answer to
    // the send, the message's copy pushed back or a page's copy gives the
    // message the id the report names: the report is kept, and the message
    // takes the stronger of it and what the copy says, on its row, in the
    // message and in its chat.
    void aReportBeforeTheIdIsKept_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("expected");
        QTest::newRow("the answer") << "answer" << int(Message::Delivered);
        QTest::newRow("the copy pushed back") << "echo" << int(Message::Delivered);
        QTest::newRow("a page's copy, read") << "page" << int(Message::Read);
        // No message here had the id yet: the report is kept for whichever takes it.
        QTest::newRow("before the message went out") << "before" << int(Message::Delivered);
    }
    void aReportBeforeTheIdIsKept()
    {
        QFETCH(QString, road);
        QFETCH(int, expected);
        const QJsonObject report{{"event", "messages_delivered"}, {"chat_id", int(kChat)}, {"ids", QJsonArray{77}}};
        if (road == QLatin1String("before"))
            QVERIFY(m_router->route(report));
        QSharedPointer<Message> m;
        const QJsonObject request = sendText("reported early", &m);
        if (road != QLatin1String("before"))
            QVERIFY(m_router->route(report));
        QCOMPARE(m_store->count("messages"), 1);
        QList<int> shown;
        connect(m_chat.data(), &Chat::messagesStatusChanged, this,
                [&shown](const QMap<quint64, Message::Status>& statuses) { shown.append(statuses.value(77)); });
        QJsonObject copy{{"chat_id", int(kChat)}, {"from_id", qint64(m_me.userId)}, {"id", 77},
                         {"text", request["text"]}, {"signature", request["signature"]},
                         {"key", request["keys"].toObject()[QString::number(m_me.deviceId)]},
                         {"time", qint64(1700000000000)}, {"lifetime", 0}, {"edited", false}};
        if (road == QLatin1String("echo")) {
            copy.insert("event", "message_sent");
            QVERIFY(m_router->route(copy));
        } else if (road == QLatin1String("page")) {
            copy.insert("status", "read");
            MessageData page;
            page.chatId = kChat;
            page.text = "reported early";
            QVERIFY(m_service->context().ownCopies->settle(copy, kChat, &page));
        }
        callbackOf("send_message")(QJsonObject{{"id", 77}, {"lifetime", 0}});
        QCoreApplication::sendPostedEvents();
        disconnect(m_chat.data(), &Chat::messagesStatusChanged, this, nullptr);
        QCOMPARE(m_store->count("messages"), 1);
        QCOMPARE(m_store->byServerId(77)->localId, m->getId());
        QCOMPARE(m_store->byServerId(77)->status, expected);
        QCOMPARE(int(m->getStatus()), expected);
        QCOMPARE(shown, expected == int(Message::Sent) ? QList<int>() : QList<int>{expected});
    }

    void sendErrors_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("failed");
        QTest::newRow("already sent") << "message_already_sent" << false;
        QTest::newRow("other error") << "malformed_request.text" << true;
    }
    void sendErrors()
    {
        QFETCH(QString, type);
        QFETCH(bool, failed);
        QSharedPointer<Message> m;
        sendText("x", &m);
        QVERIFY(m_chat->hasKey());
        QSignalSpy errors(m_chat.data(), &Chat::messageError);
        QSignalSpy withdrawn(m.data(), &Message::deleteMe);
        m_callbacks.last()(QJsonObject{{"event", "error"}, {"type", type}});
        QCoreApplication::sendPostedEvents();
        // The message is kept either way: the server holds it, or it failed.
        QVERIFY(m_store->byLocalId(m->getId()));
        QCOMPARE(withdrawn.count(), 0);
        QCOMPARE(m_store->byLocalId(m->getId())->status, int(failed ? Message::Error : Message::Sent));
        QCOMPARE(errors.count(), failed ? 1 : 0);
        if (failed) {
            // The key that came with the refused message is gone; the next one carries a new key.
            QVERIFY(!m_chat->hasKey());
            QVERIFY(sendText("y").contains("keys"));
        }
    }

    // The answer to a message is lost with the connection; the message goes
    // again on the next one under a new key, and the server refuses that copy
    // as one it holds, without saying its id. The message stays, as sent and
    // not sent again; the chat asks for its history above where the message
    // was typed, and the server's copy there, known by the text that went
    // out first, gives the message its id instead of a second row.
    void alreadySentMessageTakesTheIdOfTheServersCopy()
    {
        QSharedPointer<Message> m;
        const QJsonObject firstRequest = sendText("answered too late", &m);
        const QString first = firstRequest["text"].toString();
        const QString signature = firstRequest["signature"].toString();
        const quint64 typedAfter = m->getVirtualServerId();
        signInAgain();
        QCOMPARE(sentIds(), (QList<quint64>{m->getId(), m->getId()}));
        QVERIFY(m_sent.last()["text"].toString() != first);

        QSignalSpy requests(m_chat.data(), &Chat::loadHistory);
        QSignalSpy serverIds(m_chat.data(), &Chat::messageServerIdReceived);
        QSignalSpy withdrawn(m.data(), &Message::deleteMe);
        callbackOf("send_message")(QJsonObject{{"event", "error"}, {"type", "message_already_sent"}});
        QCoreApplication::sendPostedEvents();
        QCOMPARE(withdrawn.count(), 0);
        QCOMPARE(m_store->byLocalId(m->getId())->status, int(Message::Sent));
        QCOMPARE(m_store->byLocalId(m->getId())->serverId, quint64(0));
        QVERIFY(m_store->tables().messages->unsent(kChat).isEmpty());
        QCOMPARE(requests.count(), 1);
        const HistoryRequest hr = requests.first().first().value<HistoryRequest>();
        QCOMPARE(hr.type, HistoryRequestType::SentCopy);
        QCOMPARE(hr.relativeTo, qint64(typedAfter + 1));
        QVERIFY(!hr.above);
        QVERIFY(hr.inclusive);

        const auto copy = [&](const QString& text, quint32 chatId, quint32 fromId, const QString& signed_ = {}) {
            return QJsonObject{{"id", 91}, {"chat_id", int(chatId)}, {"from_id", int(fromId)}, {"text", text},
                               {"signature", signed_.isNull() ? signature : signed_}, {"lifetime", 0},
                               {"status", "read"}};
        };
        OwnCopies& copies = *m_service->context().ownCopies;
        MessageData page;
        page.chatId = kChat;
        page.text = "answered too late";
        // Another text, another chat, another writer, or a signature that does
        // not hold with the own key is no copy of it.
        const QString peerSigned = Signatures::sign(QByteArray::fromBase64(first.toLatin1()), m_peer.secret);
        QVERIFY(!copies.settle(copy(QStringLiteral("other"), kChat, m_me.userId), kChat, &page));
        QVERIFY(!copies.settle(copy(first, kChat + 1, m_me.userId), kChat + 1, &page));
        QVERIFY(!copies.settle(copy(first, kChat, m_peer.userId), kChat, &page));
        QVERIFY(!copies.settle(copy(first, kChat, m_me.userId, peerSigned), kChat, &page));
        QVERIFY(!copies.settle(copy(first, kChat, m_me.userId, QStringLiteral("")), kChat, &page));
        QCOMPARE(serverIds.count(), 0);
        QSignalSpy statuses(m_chat.data(), &Chat::messagesStatusChanged);
        QVERIFY(copies.settle(copy(first, kChat, m_me.userId), kChat, &page));
        QCOMPARE(m_store->byLocalId(m->getId())->serverId, quint64(91));
        QCOMPARE(m->getServerId(true), quint64(91));
        QCOMPARE(serverIds.count(), 1);
        QCOMPARE(serverIds.first().value(1).toULongLong(), quint64(91));
        QCOMPARE(m_store->count("messages"), 1);
        // The copy says how far the message went.
        QCOMPARE(m_store->byLocalId(m->getId())->status, int(Message::Read));
        QCOMPARE(m->getStatus(), Message::Read);
        QCOMPARE(statuses.count(), 1);
        // Settled once: the copy again is a message like any other.
        QVERIFY(!copies.settle(copy(first, kChat, m_me.userId), kChat, &page));
        // The copy went under the key of its first send: the key of the copy
        // refused reached no one, and the next message carries the chat's key.
        QVERIFY(sendText("next").contains("keys"));
    }

    // The server refuses a message as one it holds, and a copy of the same
    // words is stored already (it came first with a page). Where the message
    // went out with texts kept on disk, that copy is not its own (its own
    // copy would have been known by one of them): the message waits for its
    // copy. Where none is kept (left waiting by a build that kept none), the
    // copy is the message's when it was signed with the own key; another
    // stays a message of its own, and the message waits for its copy.
    void aCopyStoredFirstIsTheMessagesOnlyWhenSigned_data()
    {
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("textsKept");
        QTest::newRow("signed with the own key, no text kept") << true << false;
        QTest::newRow("not signed, no text kept") << false << false;
        QTest::newRow("signed with the own key, texts kept") << true << true;
    }
    void aCopyStoredFirstIsTheMessagesOnlyWhenSigned()
    {
        QFETCH(bool, verified);
        QFETCH(bool, textsKept);
        QSharedPointer<Message> m;
        sendText("the copy came first", &m);
        if (!textsKept)
            QVERIFY(m_store->tables().database->execute(QStringLiteral("DELETE FROM sent_texts")));
        const QSharedPointer<Message> copy(m_store->service().createNewMessage(kChat, "the copy came first", 0,
                                                                              Message::Sent, 120, 0, 0.0f,
                                                                              m_me.userId, QString(), false, false,
                                                                              verified),
                                           deleteLaterDeleter);
        QVERIFY(copy);
        QSignalSpy withdrawn(m.data(), &Message::deleteMe);
        callbackOf("send_message")(QJsonObject{{"event", "error"}, {"type", "message_already_sent"}});
        QCoreApplication::sendPostedEvents();
        const bool taken = verified && !textsKept;
        QCOMPARE(withdrawn.count(), taken ? 1 : 0);
        QCOMPARE(bool(m_store->byLocalId(m->getId())), !taken);
        QCOMPARE(m_store->count("messages"), taken ? 1 : 2);
    }

    // The contact list sends again what it finds unsent, also a message whose
    // send on this connection still waits for its answer: that one does not
    // go twice, and its answer settles it.
    void aMessageGoesOncePerConnection()
    {
        QSharedPointer<Message> m;
        sendText("typed after the reconnect", &m);
        m_service->getContactList();
        contactListArrives();
        const QList<QSharedPointer<Message>> unsent = m_store->tables().messages->unsent(kChat);
        QCOMPARE(unsent.size(), 1);
        m_chat->resendMessage(unsent.first());
        QCOMPARE(sentIds(), QList<quint64>{m->getId()});
        callbackOf("send_message")(QJsonObject{{"id", 90}, {"lifetime", 0}});
        QCOMPARE(sentIds(), QList<quint64>{m->getId()});
        QCOMPARE(m_store->byLocalId(m->getId())->serverId, quint64(90));
        QCOMPARE(m_store->byLocalId(m->getId())->status, int(Message::Sent));
        // The accepted copy carried the chat's key: the next message needs none.
        QVERIFY(!sendText("next").contains("keys"));
    }

    // After a drop, a text typed as the new contact list arrives: the chat
    // has handed it on, and the list sends again the older unsent one (and
    // the new one) before the first hand-over is served. The older one goes
    // first, and each goes once.
    void aTextTypedAsTheContactListArrivesGoesBehindTheOlderOne()
    {
        QSharedPointer<Message> before;
        sendText("typed before the drop", &before);
        m_service->connectionChanged();
        m_chat->reconnect();
        m_service->getContactList();
        disconnect(m_chat.data(), &Chat::messageCreated, m_service.get(), &MessagingService::sendMessage);
        connect(m_chat.data(), &Chat::messageCreated, m_service.get(), &MessagingService::sendMessage,
                Qt::QueuedConnection);
        const QSharedPointer<Message> after = newOutgoing("typed as the list arrives");
        m_chat->sendMessage(after);
        contactListArrives();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(sentIds(), (QList<quint64>{before->getId(), before->getId()}));
        callbackOf("send_message")(QJsonObject{{"id", 95}, {"lifetime", 0}});
        QCoreApplication::sendPostedEvents();
        QCOMPARE(sentIds(), (QList<quint64>{before->getId(), before->getId(), after->getId()}));
        callbackOf("send_message")(QJsonObject{{"id", 96}, {"lifetime", 0}});
        QCoreApplication::sendPostedEvents();
        QCOMPARE(sentIds().size(), 3);
        QCOMPARE(m_store->byLocalId(before->getId())->serverId, quint64(95));
        QCOMPARE(m_store->byLocalId(after->getId())->serverId, quint64(96));
    }

    // A text whose answer never comes (the server lost it) and one typed
    // later: the later one waits for that answer, and after the reply
    // deadline has ended the connection both go again on the next one, in
    // the order typed.
    void aTextTypedBehindAnUnansweredOneWaitsForIt()
    {
        QSharedPointer<Message> first;
        QSharedPointer<Message> later;
        sendText("never answered", &first);
        sendText("typed twenty seconds later", &later);
        QCOMPARE(sentIds(), QList<quint64>{first->getId()});
        signInAgain();
        QCOMPARE(sentIds(), (QList<quint64>{first->getId(), first->getId()}));
        callbackOf("send_message")(QJsonObject{{"id", 97}, {"lifetime", 0}});
        QCOMPARE(sentIds(), (QList<quint64>{first->getId(), first->getId(), later->getId()}));
        callbackOf("send_message")(QJsonObject{{"id", 98}, {"lifetime", 0}});
        QCOMPARE(later->getServerId(true), quint64(98));
        QCOMPARE(sentIds().size(), 3);
    }

    // A message under a key that no accepted message has carried yet carries
    // it too: any of them may be the first one the server takes. After a
    // reconnect the messages left unsent go again, under a new key, as the
    // window's copies; one the server already held stays, as sent.
    void keyTravelsUntilAMessageWithItIsAccepted_data()
    {
        QTest::addColumn<QStringList>("replies");   // to the three resent messages, in order
        QTest::addColumn<bool>("nextCarriesKeys");
        QTest::newRow("first accepted") << QStringList{"ok", "ok", "ok"} << false;
        QTest::newRow("first already sent") << QStringList{"message_already_sent", "ok", "ok"} << false;
        QTest::newRow("all already sent") << QStringList{"message_already_sent", "message_already_sent",
                                                         "message_already_sent"}
                                          << true;
        QTest::newRow("first refused otherwise") << QStringList{"malformed_request.text", "ok", "ok"} << true;
    }
    void keyTravelsUntilAMessageWithItIsAccepted()
    {
        QFETCH(QStringList, replies);
        QFETCH(bool, nextCarriesKeys);
        QSharedPointer<Message> old;
        sendText("under the old key", &old);
        m_callbacks.last()(QJsonObject{{"id", 70}});
        QList<QSharedPointer<Message>> shown;
        for (const QByteArray text : {"one", "two", "three"}) {
            shown.append(newOutgoing(text));
            m_chat->sendMessage(shown.last());
        }
        QCOMPARE(m_store->tables().messages->unsent(kChat).size(), 3);
        // The connection drops before any reply; the next one resends what is
        // left, each once its elder is answered.
        m_sent.clear();
        m_callbacks.clear();
        signInAgain();
        QCOMPARE(sentIds(), QList<quint64>{shown[0]->getId()});
        QSignalSpy errors(m_chat.data(), &Chat::messageError);
        QList<QSignalSpy*> withdrawn;
        for (const QSharedPointer<Message>& m : shown)
            withdrawn.append(new QSignalSpy(m.data(), &Message::deleteMe));
        QList<QJsonObject> requests;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sentIds().size(), i + 1);
            requests.append(sent("send_message").last());
            if (replies[i] == "ok")
                callbackOf("send_message")(QJsonObject{{"id", 71 + i}});
            else
                callbackOf("send_message")(QJsonObject{{"event", "error"}, {"type", replies[i]}});
        }
        QCOMPARE(sentIds().size(), 3);
        const QJsonObject keys = requests.first()["keys"].toObject();
        QCOMPARE(keys.keys(), (QStringList{"10", "9"}));
        const SecureBuffer peerKey = MessageCipher::unwrapKey(QByteArray::fromBase64(keys["9"].toString().toLatin1()),
                                                              m_peer.rsa.get());
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(requests[i]["keys"].toObject(), keys);
            QCOMPARE(peerReads(requests[i], peerKey), shown[i]->getText());
        }
        for (int i = 0; i < 3; ++i) {
            const bool already = replies[i] == "message_already_sent";
            // What happens to a resent message reaches the copy the window shows.
            QCoreApplication::sendPostedEvents();
            QCOMPARE(withdrawn[i]->count(), 0);
            QVERIFY(m_store->byLocalId(shown[i]->getId()));
            if (already) {
                QCOMPARE(shown[i]->getStatus(), Message::Sent);
                QCOMPARE(m_store->byLocalId(shown[i]->getId())->status, int(Message::Sent));
            }
            if (replies[i] == "ok") {
                QCOMPARE(shown[i]->getStatus(), Message::Sent);
                QCOMPARE(m_store->byLocalId(shown[i]->getId())->serverId, quint64(71 + i));
            }
        }
        qDeleteAll(withdrawn);
        QCOMPARE(errors.count(), replies.count("malformed_request.text"));
        // Old keys never travel again, not even with an edit of the message that brought them.
        const QJsonObject next = sendText("next");
        QCOMPARE(next.contains("keys"), nextCarriesKeys);
        if (nextCarriesKeys && replies.first() == "message_already_sent")
            QCOMPARE(next["keys"].toObject(), keys);
        const QMap<quint32, QString> oldKeys = old->getEncryptedKeys();
        QVERIFY(!oldKeys.isEmpty());
        m_chat->editMessage("edited", old);
        const QJsonObject edit = sent("edit_message").value(0);
        QCOMPARE(edit["keys"].toObject(), next["keys"].toObject());
        QVERIFY(edit["keys"].toObject()["9"].toString() != oldKeys.value(9));
    }

    void devicesChangedWhileAwayGetTheNextMessage_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("nextKeys");   // empty: the next message goes under the delivered key
        QTest::newRow("none") << "none" << QStringList{};
        QTest::newRow("a contact's device added") << "peer added" << QStringList{"10", "21", "9"};
        QTest::newRow("a contact's device replaced") << "peer replaced" << QStringList{"10", "21"};
        QTest::newRow("an own device added") << "own added" << QStringList{"10", "11", "9"};
        QTest::newRow("an own device added, chat with oneself") << "own added, self" << QStringList{"10", "11"};
    }

    // Devices learnt from a refreshed contact list end the chat key made
    // without them (or with removed ones): the next message goes under a new
    // key the new device reads; an unchanged list keeps the key.
    void devicesChangedWhileAwayGetTheNextMessage()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, nextKeys);
        const TestAccount peerSecond = TestAccount::make(m_peer.userId, 21);
        const TestAccount meSecond = TestAccount::make(m_me.userId, 11);
        const auto refresh = [&](bool changed) {
            QJsonObject peer = m_peer.record();
            QJsonObject me = m_me.record();
            const auto addDevice = [](QJsonObject& record, const TestAccount& owner, const TestAccount& device) {
                QJsonObject keys = record["public_keys"].toObject();
                QJsonObject signatures = record["public_key_signatures"].toObject();
                keys[QString::number(device.deviceId)] = device.pem;
                signatures[QString::number(device.deviceId)] = owner.sign(device.pem.toUtf8());
                record["public_keys"] = keys;
                record["public_key_signatures"] = signatures;
            };
            if (changed && change == "peer added")
                addDevice(peer, m_peer, peerSecond);
            if (changed && change == "peer replaced") {
                peer["public_keys"] = peer["public_key_signatures"] = QJsonObject();
                addDevice(peer, m_peer, peerSecond);
            }
            if (changed && change.startsWith("own added"))
                addDevice(me, m_me, meSecond);
            const QJsonObject chat{{"chat_id", qint64(kChat)}, {"is_group", false}, {"status", "active"},
                                   {"chat_participant_ids", QJsonArray{qint64(m_peer.userId)}}};
            const QJsonObject self{{"chat_id", qint64(kChat + 1)}, {"is_group", false}, {"status", "active"},
                                   {"chat_participant_ids", QJsonArray{qint64(m_me.userId)}}};
            m_service->getContactList();
            callbackOf("get_contacts")({{"chat_participants", QJsonObject{{"2000", peer}, {"1000", me}}},
                                        {"contacts", QJsonObject{{QString::number(kChat), chat},
                                                                 {QString::number(kChat + 1), self}}}});
        };
        QSignalSpy listed(&m_service->contacts(), &ContactSync::contatListRecived); // holds the chats, as windows do
        refresh(false);
        const QSharedPointer<Chat> chat = change.endsWith("self") ? m_service->chat(kChat + 1) : m_chat;
        QVERIFY(chat);
        connect(chat.data(), &Chat::messageCreated, m_service.get(), &MessagingService::sendMessage,
                Qt::UniqueConnection);
        const auto send = [&](const QByteArray& text) {
            chat->sendMessage(newOutgoing(text, chat->getId()));
            return m_sent.last();
        };
        const QJsonObject first = send("before");
        m_callbacks.last()(QJsonObject{{"id", 80}});
        const QStringList firstKeys = first["keys"].toObject().keys();
        QCOMPARE(firstKeys, chat == m_chat ? (QStringList{"10", "9"}) : QStringList{"10"});
        const TestAccount& holder = chat == m_chat ? m_peer : m_me;
        const SecureBuffer delivered = MessageCipher::unwrapKey(
            QByteArray::fromBase64(first["keys"].toObject()[QString::number(holder.deviceId)].toString().toLatin1()),
            holder.rsa.get());
        refresh(true);
        const QJsonObject next = send("after");
        const QJsonObject keys = next["keys"].toObject();
        QCOMPARE(keys.keys(), nextKeys);
        if (nextKeys.isEmpty()) {
            QCOMPARE(peerReads(next, delivered), QByteArray("after"));
            return;
        }
        const TestAccount& reader = change.startsWith("own added") ? meSecond : peerSecond;
        const SecureBuffer key = MessageCipher::unwrapKey(
            QByteArray::fromBase64(keys[QString::number(reader.deviceId)].toString().toLatin1()), reader.rsa.get());
        QCOMPARE(peerReads(next, key), QByteArray("after"));
        QVERIFY(peerReads(next, delivered) != QByteArray("after"));
    }

    void onlyActiveChatsPrepareMessages()
    {
        m_chat->setStatus(ChatStatus::RequestSent);
        QSignalSpy shown(m_chat.data(), &Chat::messageReceived);
        QVERIFY(!m_chat->sendTextAsync("not yet"));
        QCOMPARE(m_store->count("messages"), 0);
        QCOMPARE(shown.count(), 0);
        m_chat->setStatus(ChatStatus::Active);
        const QSharedPointer<Message> m = m_chat->sendTextAsyncTest("now");
        QVERIFY(m);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(m_store->byLocalId(m->getId())->status, int(Message::Sending));
        QVERIFY(m_store->byLocalId(m->getId())->verified);
        // The encryption and the request follow through the chat's event queue.
        QTRY_COMPARE(sent("send_message").size(), 1);
    }

    // The window thread prepares a message through a blocking call into the chat's thread.
    void sendingFromAnotherThread()
    {
        qRegisterMetaType<QSharedPointer<Message>>();
        ScopedThread worker;
        m_chat->moveToThread(&worker);
        worker.start();
        const QSharedPointer<Message> m = m_chat->sendTextAsyncTest("across threads");
        QVERIFY(m);
        QTRY_COMPARE(sent("send_message").size(), 1);
        QMetaObject::invokeMethod(m_chat.data(), [this] { m_chat->moveToThread(QCoreApplication::instance()->thread()); },
                                  Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
        QCOMPARE(m_store->byLocalId(m->getId())->text, QByteArray("across threads"));
    }

    void keyThatReachesNoDeviceIsAFailure()
    {
        m_peerUser->setKeys({{9, QStringLiteral("not a key")}});
        User::setMyPublicKey(QString());
        QSignalSpy created(m_chat.data(), &Chat::messageCreated);
        QSignalSpy errors(m_chat.data(), &Chat::messageError);
        LogCapture log;
        QSharedPointer<Message> m;
        sendText("secret", &m);
        QCOMPARE(created.count(), 0);
        QVERIFY(m_sent.isEmpty());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(m->getStatus(), Message::Error);
        QCOMPARE(m_store->byLocalId(m->getId())->status, int(Message::Error));
        QVERIFY(!m_chat->hasKey());
    }

    void editsAreSignedAndKeepTheKey()
    {
        QSharedPointer<Message> m;
        sendText("first", &m);
        m_callbacks.last()(QJsonObject{{"id", 90}});
        m_chat->editMessage("first", m);   // same text: nothing
        QCOMPARE(sent("edit_message").size(), 0);
        m_chat->editMessage("second", m);
        const QJsonObject edit = sent("edit_message").value(0);
        QCOMPARE(edit["id"].toInt(), 90);
        QVERIFY(Signatures::verify(QByteArray::fromBase64(edit["text"].toString().toLatin1()),
                                   edit["signature"].toString(), m_me.signingKey));
        m_callbacks.last()(QJsonObject{{"message_event_id", 3}});
        QCOMPARE(m_store->byServerId(90)->text, QByteArray("second"));
    }

    void contactRequestShapes()
    {
        ContactActions& actions = m_service->actions();
        actions.createGroupChat({m_peer.userId, 77}, QString());
        actions.sendCustomNickname(kChat, QString());
        actions.sendDeleteTimerValue(kChat, 0);
        actions.setNickname(QString());
        actions.changeMute(kChat, false);
        actions.deleteUsersFromChat({77}, kChat);
        QVERIFY(!sent("create_group_chat").value(0).contains("name"));
        QCOMPARE(sent("create_group_chat").value(0)["participant_ids"].toArray(),
                 (QJsonArray{qint64(m_peer.userId), 77}));
        QVERIFY(sent("set_contact_name").value(0)["name"].isNull());
        QVERIFY(sent("set_messages_lifetime").value(0)["messages_lifetime"].isNull());
        QVERIFY(sent("set_nickname").value(0)["nickname"].isNull());
        QCOMPARE(sent("unmute_contact").size(), 1);
        QCOMPARE(sent("remove_participants_from_group_chat").value(0)["participant_ids"].toArray(), QJsonArray{77});
    }

    void removalDeletesTheChatOnlyWhenOwn_data()
    {
        QTest::addColumn<bool>("byMe");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("removed by me") << true << int(ChatStatus::Active) << int(ChatStatus::NotInList) << true;
        QTest::newRow("active, removed by the other")
            << false << int(ChatStatus::Active) << int(ChatStatus::Removed) << false;
        QTest::newRow("request declined") << false << int(ChatStatus::RequestSent) << int(ChatStatus::RequestDeclined)
                                          << false;
        QTest::newRow("any other status") << false << int(ChatStatus::RequestReceived) << int(ChatStatus::NotInList)
                                          << false;
    }

    void removalDeletesTheChatOnlyWhenOwn()
    {
        QFETCH(bool, byMe);
        QFETCH(int, status);
        QFETCH(int, after);
        QFETCH(bool, deleted);
        m_chat->setStatus(ChatStatus(status));
        m_store->service().chats().add(m_chat);
        // The partner's row and the chat redraw from what is already stored.
        QList<int> rowsSeen;
        const auto look = [&] { rowsSeen << m_store->count("chats"); };
        connect(m_peerUser.data(), &User::dataChanged, this, look);
        connect(m_chat.data(), &Chat::dataUpdated, this, look);
        if (byMe) {
            m_service->actions().deleteContact(kChat);
            QCOMPARE(sent("remove_contact").value(0)["chat_id"].toInt(), int(kChat));
            m_callbacks.last()({{"chat_id", qint64(kChat)}, {"removed_by_id", qint64(User::getMyId())}});
        } else {
            QVERIFY(m_router->route({{"event", "contact_removed"}, {"chat_id", qint64(kChat)},
                                     {"removed_by_id", qint64(m_peer.userId)}}));
        }
        QCOMPARE(int(m_chat->getStatus()), after);
        QCOMPARE(m_store->count("chats"), deleted ? 0 : 1);
        QCOMPARE(rowsSeen, (QList<int>{deleted ? 0 : 1, deleted ? 0 : 1}));
        disconnect(m_peerUser.data(), nullptr, this, nullptr);
        disconnect(m_chat.data(), nullptr, this, nullptr);
    }

    void requestsOfDeleteAndClear()
    {
        m_service->removeMessages({5, 4}, true);
        m_service->clearHistory(kChat, 0);
        m_service->clearHistory(kChat, 12);
        QCOMPARE(m_sent[0]["ids"].toArray(), (QJsonArray{5, 4}));
        QCOMPARE(m_sent[0]["for_everyone"].toBool(), true);
        QCOMPARE(m_sent[1]["up_to_id"].toVariant().toLongLong(), 9007199254740991LL);
        QCOMPARE(m_sent[2]["up_to_id"].toInt(), 12);
    }

    void receiving_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("verified");
        QTest::newRow("valid") << "" << true << true;
        QTest::newRow("forged signature") << "signature" << true << false;
        QTest::newRow("no signature") << "nosignature" << true << false;
        QTest::newRow("truncated ciphertext") << "truncated" << false << false;
        QTest::newRow("IV alone") << "ivonly" << false << false;
        QTest::newRow("wrapped key of 256 bytes") << "shortkey" << false << false;
        QTest::newRow("wrapped key not Base64") << "badkey" << false << false;
        QTest::newRow("no key, none cached") << "nokey" << false << false;
        QTest::newRow("text not Base64") << "badtext" << false << false;
    }
    void receiving()
    {
        QFETCH(QString, fault);
        QFETCH(bool, stored);
        QFETCH(bool, verified);
        const SecureBuffer key = MessageCipher::newChatKey();
        QJsonObject push = pushedMessage(m_peer, m_me, kChat, 301, "hi there", key);
        const QByteArray decoded = QByteArray::fromBase64(push["text"].toString().toLatin1());
        if (fault == "signature")
            push["signature"] = m_me.sign(decoded);
        else if (fault == "nosignature")
            push.remove("signature");
        else if (fault == "truncated")
            push["text"] = QString::fromLatin1(decoded.left(decoded.size() - 5).toBase64());
        else if (fault == "ivonly")
            push["text"] = QString::fromLatin1(decoded.left(16).toBase64());
        else if (fault == "shortkey")
            push["key"] = QString::fromLatin1(QByteArray::fromBase64(push["key"].toString().toLatin1()).left(256).toBase64());
        else if (fault == "badkey")
            push["key"] = "@@@";
        else if (fault == "nokey")
            push["key"] = "";
        else if (fault == "badtext")
            push["text"] = "%%%";
        QSignalSpy received(m_chat.data(), &Chat::messageReceived);
        QVERIFY(m_router->route(push));
        QCOMPARE(received.count(), 1);
        const auto m = received.first().first().value<QSharedPointer<Message>>();
        QCOMPARE(m->getServerId(true), quint64(301));
        QCOMPARE(m->isVerified(), verified);
        QCOMPARE(bool(m_store->byServerId(301)), stored);
        if (stored) {
            QCOMPARE(m->getText(), QByteArray("hi there"));
            QCOMPARE(m_store->byServerId(301)->verified, verified);
            // Acknowledged at once.
            QCOMPARE(sent("set_messages_delivered").value(0)["ids"].toArray(), QJsonArray{301});
        } else {
            QCOMPARE(m->getText(), QByteArray("[Decryption error. Msg id: 301]"));
            QCOMPARE(m->getId(), quint64(0));
            QVERIFY(sent("set_messages_delivered").isEmpty());
        }
        // A second message without a key uses the cached one (when there is one).
        QJsonObject next = pushedMessage(m_peer, m_me, kChat, 302, "second", key);
        next["key"] = "";
        m_router->route(next);
        QCOMPARE(bool(m_store->byServerId(302)), fault.isEmpty() || fault.contains("signature") || fault == "truncated"
                                                     || fault == "ivonly" || fault == "badtext");
    }

    // A delivery report that the server accepts is made once, whatever else
    // its answer carries; a refused one is made again after the next contact list.
    void deliveryReportAnswers_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("no event") << QJsonObject{} << true;
        QTest::newRow("the delivered event")
            << QJsonObject{{"event", "messages_delivered"}, {"chat_id", 0}, {"ids", QJsonArray{}}} << true;
        QTest::newRow("another event") << QJsonObject{{"event", "ok"}} << true;
        QTest::newRow("error") << QJsonObject{{"event", "error"}, {"type", "internal"}} << false;
    }
    void deliveryReportAnswers()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, delivered);
        const SecureBuffer key = MessageCipher::newChatKey();
        QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 310, "first", key)));
        QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 311, "second", key)));
        QCOMPARE(sent("set_messages_delivered").size(), 2);
        QCOMPARE(m_store->tables().messages->undeliveredIds(kChat).size(), 2);
        for (int i = 0; i < m_sent.size(); ++i)
            m_callbacks[i](answer);
        QCOMPARE(m_store->byServerId(310)->status, int(delivered ? Message::Delivered : Message::Sent));
        QCOMPARE(m_store->tables().messages->undeliveredIds(kChat).isEmpty(), delivered);
    }

    // The server's answer to a delivered report naming the texts of several
    // chats settles what was owed and marks every text in one commit; each
    // chat hears once of its texts.
    void anAnswerToDeliveredReportsIsOneCommit()
    {
        QList<QSharedPointer<Chat>> chats{m_chat};
        for (quint32 chatId : {kChat + 1, kChat + 2}) {
            const QSharedPointer<Chat> c(new Chat, deleteLaterDeleter);
            c->setId(chatId);
            c->setStatus(ChatStatus::Active);
            c->addParticipant(m_peerUser);
            m_service->registerChat(c);
            chats << c;
        }
        // The number of texts each chat heard of, once each time it heard.
        QMap<quint32, QList<int>> told;
        const SecureBuffer key = MessageCipher::newChatKey();
        quint64 id = 400;
        for (const QSharedPointer<Chat>& c : chats) {
            connect(c.data(), &Chat::messagesStatusChanged, this,
                    [&told, chatId = c->getId()](const QMap<quint64, Message::Status>& statuses) {
                        told[chatId] << statuses.size();
                    });
            for (int i = 0; i < 2; ++i)
                QVERIFY(m_router->route(pushedMessage(m_peer, m_me, c->getId(), id++, "text", key)));
        }
        // Signed in again: one report names all six.
        m_service->reports().connectionLost();
        m_sent.clear();
        m_callbacks.clear();
        m_service->reports().sendAll();
        QCOMPARE(sent("set_messages_delivered").size(), 1);
        QCOMPARE(sent("set_messages_delivered").first()["ids"].toArray().size(), 6);
        auto* handle = static_cast<sqlite3*>(
            m_store->service().database().connection().driver()->handle().value<void*>());
        static int commits;
        commits = 0;
        sqlite3_commit_hook(handle, [](void*) { ++commits; return 0; }, nullptr);
        callbackOf("set_messages_delivered")(QJsonObject{});
        sqlite3_commit_hook(handle, nullptr, nullptr);
        QCOMPARE(commits, 1);
        for (quint64 text = 400; text < id; ++text)
            QCOMPARE(m_store->byServerId(text)->status, int(Message::Delivered));
        for (const QSharedPointer<Chat>& c : chats) {
            disconnect(c.data(), &Chat::messagesStatusChanged, this, nullptr);
            QCOMPARE(told.value(c->getId()), QList<int>{2});
        }
    }

    void messagesForUnknownChatsAreIgnored()
    {
        const SecureBuffer key = MessageCipher::newChatKey();
        QVERIFY(m_router->route(pushedMessage(m_peer, m_me, 999, 1, "x", key)));
        QCOMPARE(m_store->count("messages"), 0);
        QVERIFY(!m_router->route({{"event", "error"}}));
        QVERIFY(!m_router->route({{"event", ""}}));
        QVERIFY(!m_router->route({{"event", "no_such_event"}}));
    }

    // An edit push carries no signature as the server shapes it: it applies,
    // shown as not verified. A signature that does not hold is a forgery.
    void edits_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("verified");
        QTest::newRow("signed by the sender") << "peer" << true << true;
        QTest::newRow("signed by someone else") << "me" << false << true;
        QTest::newRow("unsigned") << "" << true << false;
    }
    void edits()
    {
        QFETCH(QString, signer);
        QFETCH(bool, replaced);
        QFETCH(bool, verified);
        const SecureBuffer key = MessageCipher::newChatKey();
        m_router->route(pushedMessage(m_peer, m_me, kChat, 400, "original", key));
        QJsonObject edit = pushedMessage(m_peer, m_me, kChat, 400, "changed", key);
        edit["event"] = "message_edited";
        edit["message_event_id"] = 8;
        edit.remove("from_id");
        const QByteArray decoded = QByteArray::fromBase64(edit["text"].toString().toLatin1());
        if (signer == "me")
            edit["signature"] = m_me.sign(decoded);
        else if (signer.isEmpty())
            edit.remove("signature");
        QSignalSpy edited(m_chat.data(), &Chat::messageEditFinished);
        LogCapture log;
        QVERIFY(m_router->route(edit));
        QCOMPARE(m_store->byServerId(400)->text, replaced ? QByteArray("changed") : QByteArray("original"));
        QCOMPARE(edited.count(), replaced ? 1 : 0);
        if (replaced)
            QCOMPARE(edited.first().at(2).toBool(), verified);
        QCOMPARE(m_store->byServerId(400)->verified, verified);
        QCOMPARE(log.count("without a valid signature"), replaced ? 0 : 1);
    }

    // A burst of pushes goes to disk in one transaction, and the server hears
    // of the deliveries only once they are committed, in one report.
    void burstOfPushesInOneCommit()
    {
        PushBatch batch;
        batch.setDatabase(&m_store->service().database());
        m_service->setPushBatch(&batch);
        const SecureBuffer key = MessageCipher::newChatKey();
        for (quint64 id : {700, 701, 702}) {
            batch.pushArriving();
            QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, id, "burst", key)));
        }
        QVERIFY(m_store->service().database().inTransaction());
        QVERIFY(sent("set_messages_delivered").isEmpty());
        QSignalSpy committed(&batch, &PushBatch::committed);
        QVERIFY(TestWait::forSignals(committed));
        QVERIFY(!m_store->service().database().inTransaction());
        const QList<QJsonObject> reports = sent("set_messages_delivered");
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first()["ids"].toArray(), (QJsonArray{700, 701, 702}));
        QCOMPARE(m_store->byServerId(702)->text, QByteArray("burst"));
        m_service->setPushBatch(nullptr);
    }

    // Pushes that keep coming, with no turn of the event loop between them,
    // are committed a full burst at a time before the next push: what came is
    // stored, reaches the chat in arrival order and is reported delivered
    // while the stream still runs.
    void aStreamThatNeverPausesIsCommittedInFullBursts()
    {
        PushBatch batch;
        batch.setDatabase(&m_store->service().database());
        m_service->setPushBatch(&batch);
        QSignalSpy committed(&batch, &PushBatch::committed);
        QList<qint64> heard;
        QList<int> heardAtCommit;
        connect(m_chat.data(), &Chat::messageReceived, this,
                [&heard](const QSharedPointer<Message>& m) { heard << qint64(m->getServerId(true)); });
        connect(&batch, &PushBatch::committed, this, [&] { heardAtCommit << heard.size(); });
        const SecureBuffer key = MessageCipher::newChatKey();
        const int full = PushBatch::kMaxPushes;
        QList<qint64> ids;
        for (int i = 0; i < 2 * full + 1; ++i) {
            ids << 800 + i;
            batch.nextPush();
            QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, quint64(ids.last()), "stream", key)));
        }
        // Stored and handed over burst by burst, none past the bound (a slow
        // machine commits earlier, by time), the last pushes still open.
        QVERIFY2(heardAtCommit.size() >= 2, qPrintable(QString::number(heardAtCommit.size())));
        int before = 0;
        for (int at : heardAtCommit) {
            QVERIFY2(at > before && at - before <= full, qPrintable(QStringLiteral("%1 after %2").arg(at).arg(before)));
            before = at;
        }
        QVERIFY(heard.size() > full);
        QCOMPARE(heard, ids.mid(0, heard.size()));
        QVERIFY(m_store->byServerId(quint64(heard.last())));
        QVERIFY(batch.isOpen());
        // Each burst reported its deliveries once it was committed.
        const QList<QJsonObject> reports = sent("set_messages_delivered");
        QCOMPARE(reports.size(), heardAtCommit.size());
        QList<qint64> reported;
        for (const QJsonObject& report : reports) {
            for (const QJsonValue& id : report["ids"].toArray())
                reported << id.toVariant().toLongLong();
        }
        QCOMPARE(reported, heard);
        QVERIFY(TestWait::forSignals(committed, heardAtCommit.size() + 1));
        QCOMPARE(heard, ids);
        disconnect(m_chat.data(), nullptr, this, nullptr);
        m_service->setPushBatch(nullptr);
    }

    // Pushes written together reach the chat in the order they came, each
    // once its burst is committed: a message, its edit, another message, its
    // deletion and a lifetime change. The deleted message is not reported
    // delivered.
    void aBurstReachesTheChatInArrivalOrder()
    {
        PushBatch batch;
        batch.setDatabase(&m_store->service().database());
        m_service->setPushBatch(&batch);
        QStringList heard;
        connect(m_chat.data(), &Chat::messageReceived, this, [&heard](const QSharedPointer<Message>& m) {
            heard << QStringLiteral("received %1").arg(m->getServerId(true));
        });
        connect(m_chat.data(), &Chat::messageEditFinished, this, [&heard](const QByteArray& text, qulonglong id) {
            heard << QStringLiteral("edited %1 %2").arg(id).arg(QString::fromUtf8(text));
        });
        connect(m_chat.data(), &Chat::messagesRemoved, this, [&heard](const QList<quint64>& ids) {
            heard << QStringLiteral("removed %1").arg(ids.value(0));
        });
        const SecureBuffer key = MessageCipher::newChatKey();
        QJsonObject edit = pushedMessage(m_peer, m_me, kChat, 3, "three, edited", key);
        edit["event"] = "message_edited";
        edit["message_event_id"] = 20;
        const QList<QJsonObject> burst{
            pushedMessage(m_peer, m_me, kChat, 3, "three", key), edit,
            pushedMessage(m_peer, m_me, kChat, 4, "four", key),
            {{"event", "messages_deleted"}, {"chat_id", qint64(kChat)}, {"ids", QJsonArray{4}},
             {"by_id", qint64(m_peer.userId)}, {"message_event_id", 21}},
            {{"event", "messages_lifetime_set"}, {"chat_id", qint64(kChat)}, {"messages_lifetime", 60},
             {"by_id", qint64(m_peer.userId)}, {"chat_event_id", 5}}};
        for (const QJsonObject& push : burst) {
            batch.pushArriving();
            QVERIFY(m_router->route(push));
        }
        QVERIFY(heard.isEmpty());
        QSignalSpy committed(&batch, &PushBatch::committed);
        QVERIFY(TestWait::forSignals(committed));
        QCOMPARE(heard, (QStringList{"received 3", "edited 3 three, edited", "received 4", "removed 4", "received 5"}));
        QCOMPARE(m_chat->getMessagesLifetime(), 60u);
        QCOMPARE(m_store->byServerId(3)->text, QByteArray("three, edited"));
        QVERIFY(!m_store->byServerId(4));
        const QList<QJsonObject> reports = sent("set_messages_delivered");
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first()["ids"].toArray(), QJsonArray{3});
        disconnect(m_chat.data(), nullptr, this, nullptr);
        m_service->setPushBatch(nullptr);
    }

    // A history cleared in the burst that brought messages: the delivery
    // report names only the messages left, those of another chat included.
    void aBurstReportsNoMessageItCleared()
    {
        constexpr quint32 kOther = kChat + 1;
        const QSharedPointer<Chat> other(new Chat, deleteLaterDeleter);
        other->setId(kOther);
        other->setStatus(ChatStatus::Active);
        other->addParticipant(m_peerUser);
        m_service->registerChat(other);
        PushBatch batch;
        batch.setDatabase(&m_store->service().database());
        m_service->setPushBatch(&batch);
        QSignalSpy committed(&batch, &PushBatch::committed);
        const SecureBuffer key = MessageCipher::newChatKey();
        const QList<QJsonObject> burst{
            pushedMessage(m_peer, m_me, kChat, 1, "one", key), pushedMessage(m_peer, m_me, kOther, 2, "two", key),
            pushedMessage(m_peer, m_me, kChat, 3, "three", key),
            {{"event", "history_cleared"}, {"chat_id", qint64(kChat)}, {"up_to_id", 3}, {"message_event_id", 30}},
            pushedMessage(m_peer, m_me, kChat, 4, "four", key)};
        for (const QJsonObject& push : burst) {
            batch.pushArriving();
            QVERIFY(m_router->route(push));
        }
        if (committed.isEmpty())
            QVERIFY(TestWait::forSignals(committed));
        QVERIFY(!m_store->byServerId(1) && !m_store->byServerId(3));
        QVERIFY(m_store->byServerId(2) && m_store->byServerId(4));
        const QList<QJsonObject> reports = sent("set_messages_delivered");
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first()["ids"].toArray(), (QJsonArray{2, 4}));
        m_service->setPushBatch(nullptr);
    }

    // The unread count holds each unread message once: one that the count
    // no longer holds (the own account read past it on another device) is
    // not taken off again when it is deleted or cleared; one the count took
    // from the server's number is. The count, the total and the messages
    // stored unread agree.
    void anUnreadMessageGoneIsTakenOffOnce_data()
    {
        QTest::addColumn<bool>("readPast");   // else the count is the server's number
        QTest::addColumn<QString>("gone");
        QTest::newRow("read past elsewhere, then deleted") << true << "deleted";
        QTest::newRow("read past elsewhere, then cleared") << true << "cleared";
        QTest::newRow("counted by the server, then deleted") << false << "deleted";
        QTest::newRow("counted by the server, then cleared") << false << "cleared";
    }
    void anUnreadMessageGoneIsTakenOffOnce()
    {
        QFETCH(bool, readPast);
        QFETCH(QString, gone);
        Chat::clearTotalUnreadCount();
        m_chat->setUnreadCount(0);
        const SecureBuffer key = MessageCipher::newChatKey();
        QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 1, "x", key)));
        QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 2, "newer", key)));
        QCOMPARE(m_chat->getUnreadCount(), 2);
        if (readPast) {
            // Message 2 was read on another device (what the read receipts
            // do): the count goes, message 1 stays unread here.
            m_store->service().updateMessageStatus(2, Message::Read);
            m_chat->clearUnreadMessages();
        } else {
            // The contact list's number counts messages 1 and 2.
            m_chat->setUnreadCount(2);
        }
        QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 3, "z", key)));
        const int before = m_chat->getUnreadCount();
        QCOMPARE(before, readPast ? 1 : 3);
        if (gone == "deleted") {
            QVERIFY(m_router->route({{"event", "messages_deleted"}, {"chat_id", qint64(kChat)}, {"ids", QJsonArray{1}},
                                     {"by_id", qint64(m_peer.userId)}, {"message_event_id", 21}}));
        } else {
            QVERIFY(m_router->route({{"event", "history_cleared"}, {"chat_id", qint64(kChat)}, {"up_to_id", 1},
                                     {"message_event_id", 21}}));
        }
        QVERIFY(!m_store->byServerId(1));
        const int stored = m_store->tables().messages->unreadUpTo(kChat, 3, m_me.userId).messages.size();
        QCOMPARE(m_chat->getUnreadCount(), readPast ? 1 : 2);
        QCOMPARE(Chat::getTotalUnreadCount(), m_chat->getUnreadCount());
        QCOMPARE(m_chat->getUnreadCount(), stored);
    }

    // A chat event (here the chat's "created" row) is not a message the
    // server counts: a history cleared over it takes it off the count only
    // when the count took it as it arrived.
    void aClearedChatEventLeavesTheServersCount_data()
    {
        QTest::addColumn<bool>("arrivedLive");
        QTest::newRow("stored from a page") << false;
        QTest::newRow("arrived live") << true;
    }
    void aClearedChatEventLeavesTheServersCount()
    {
        QFETCH(bool, arrivedLive);
        Chat::clearTotalUnreadCount();
        NewMessage created;
        created.chatId = kChat;
        created.text = R"({"type":"created"})";
        created.status = Message::Delivered;
        created.serverId = 1;
        created.fromId = m_peer.userId;
        created.system = true;
        created.verified = true;
        std::unique_ptr<Message> event(m_store->tables().messages->create(created));
        QVERIFY(event);
        const SecureBuffer key = MessageCipher::newChatKey();
        for (quint64 id = 2; id <= 5; ++id)
            QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, id, "text", key)));
        // The contact list's number: messages 2 to 5, no event.
        m_chat->setUnreadCount(4);
        if (arrivedLive) {
            m_chat->addReceivedMessage(QSharedPointer<Message>(event.release(), deleteLaterDeleter));
        }
        QCOMPARE(m_chat->getUnreadCount(), arrivedLive ? 5 : 4);
        QVERIFY(m_router->route({{"event", "history_cleared"}, {"chat_id", qint64(kChat)}, {"up_to_id", 3},
                                 {"message_event_id", 21}}));
        QVERIFY(!m_store->byServerId(1) && !m_store->byServerId(3));
        QCOMPARE(m_chat->getUnreadCount(), 2);
        QCOMPARE(Chat::getTotalUnreadCount(), 2);
    }

    // Messages stored unread here, deleted for everyone or cleared while the
    // device was away: the contact record's count leaves them out already,
    // so the events at or below its newest event (replayed from the events
    // page, or pushed late) change the rows and not the count. One made
    // after the record takes its message off.
    void changesTheRecordCountedLeaveTheCount_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<qint64>("eventId");   // the record names event 30
        QTest::addColumn<int>("after");
        QTest::newRow("deletions replayed") << "replay" << qint64(29) << 3;
        QTest::newRow("a cleared history replayed") << "replay clear" << qint64(29) << 3;
        QTest::newRow("deletions pushed, seen by the record") << "push" << qint64(30) << 3;
        QTest::newRow("a cleared history pushed, seen by the record") << "push clear" << qint64(30) << 3;
        QTest::newRow("deletions pushed after the record") << "push" << qint64(31) << 1;
        QTest::newRow("a cleared history pushed after the record") << "push clear" << qint64(31) << 1;
    }
    void changesTheRecordCountedLeaveTheCount()
    {
        QFETCH(QString, road);
        QFETCH(qint64, eventId);
        QFETCH(int, after);
        Chat::clearTotalUnreadCount();
        const SecureBuffer key = MessageCipher::newChatKey();
        for (quint64 id = 1; id <= 5; ++id)
            QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, id, "unread", key)));
        QCOMPARE(m_chat->getUnreadCount(), 5);
        // Away, messages 1 and 2 went for everyone: the server counts 3.
        m_sent.clear();
        m_callbacks.clear();
        m_service->onContactList(
            {{"chat_participants", QJsonObject{{"2000", m_peer.record()}}},
             {"contacts", QJsonObject{{QString::number(kChat),
                                       QJsonObject{{"status", "active"}, {"chat_participant_ids", QJsonArray{2000}},
                                                   {"unread_messages", 3}, {"last_message_event_id", 30}}}}}},
            {});
        QCOMPARE(m_chat->getUnreadCount(), 3);
        const bool clear = road.endsWith(QLatin1String("clear"));
        if (road.startsWith(QLatin1String("replay"))) {
            const QJsonObject event = clear ? QJsonObject{{"id", eventId}, {"event", "history_cleared_up_to"},
                                                          {"message_id", 2}}
                                            : QJsonObject{{"id", eventId}, {"event", "deleted"}, {"message_id", 2},
                                                          {"by_id", qint64(m_peer.userId)}};
            callbackOf("get_message_events")(QJsonObject{
                {"events", QJsonArray{QJsonObject{{"id", eventId - 1}, {"event", "deleted"}, {"message_id", 1},
                                                  {"by_id", qint64(m_peer.userId)}},
                                      event}}});
        } else if (clear) {
            QVERIFY(m_router->route({{"event", "history_cleared"}, {"chat_id", qint64(kChat)}, {"up_to_id", 2},
                                     {"message_event_id", eventId}}));
        } else {
            QVERIFY(m_router->route({{"event", "messages_deleted"}, {"chat_id", qint64(kChat)},
                                     {"ids", QJsonArray{1, 2}}, {"by_id", qint64(m_peer.userId)},
                                     {"message_event_id", eventId}}));
        }
        QVERIFY(!m_store->byServerId(1) && !m_store->byServerId(2));
        QCOMPARE(m_chat->getUnreadCount(), after);
        QCOMPARE(Chat::getTotalUnreadCount(), after);
    }

    // A delivered or read report that reaches the device before the copy of
    // an own message sent from the account's other device: the copy, pushed
    // afterwards, takes it. A report of a message stored already is not kept.
    void aReportBeforeACopyFromAnotherDeviceIsKept()
    {
        const QString report = QStringLiteral("messages_delivered");
        const int expected = Message::Delivered;
        const SecureBuffer key = MessageCipher::newChatKey();
        QVERIFY(m_router->route(pushedMessage(m_me, m_me, kChat, 80, "stored already", key)));
        QVERIFY(m_router->route({{"event", report}, {"chat_id", int(kChat)}, {"ids", QJsonArray{80, 81}},
                                 {"by_id", qint64(m_peer.userId)}}));
        QCOMPARE(m_store->byServerId(80)->status, expected);
        QCOMPARE(m_service->context().earlyStatuses.take(kChat, 80), Message::Sent);
        QVERIFY(m_router->route(pushedMessage(m_me, m_me, kChat, 81, "from my other device", key)));
        QCOMPARE(m_store->byServerId(81)->status, expected);
    }

    // A message of another user that the device never stored, deleted while
    // its id lies in a recorded gap, leaves the part of the count no stored
    // row holds, once: the gap no longer holds it. The own account's
    // messages, ids outside any gap and a count of stored rows alone lose nothing.
    void aMessageDeletedInsideAGapLeavesTheCount_data()
    {
        QTest::addColumn<qint64>("deleted");
        QTest::addColumn<bool>("byPeer");
        QTest::addColumn<int>("serverCount");   // stored unread: messages 1 and 7
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("gaps");
        QTest::newRow("another's message in the gap") << qint64(4) << true << 5 << 4 << "2-3 5-6";
        QTest::newRow("at the gap's end") << qint64(6) << true << 5 << 4 << "2-5";
        QTest::newRow("an own message in the gap") << qint64(4) << false << 5 << 5 << "2-6";
        QTest::newRow("outside any gap") << qint64(9) << true << 5 << 5 << "2-6";
        QTest::newRow("the count holds stored rows alone") << qint64(4) << true << 2 << 2 << "2-3 5-6";
    }
    void aMessageDeletedInsideAGapLeavesTheCount()
    {
        QFETCH(qint64, deleted);
        QFETCH(bool, byPeer);
        QFETCH(int, serverCount);
        QFETCH(int, after);
        QFETCH(QString, gaps);
        Chat::clearTotalUnreadCount();
        const SecureBuffer key = MessageCipher::newChatKey();
        QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 1, "one", key)));
        QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 7, "seven", key)));
        HistoryGaps recorded(m_store->service().database());
        recorded.add(kChat, 2, 6);
        m_chat->setUnreadCount(serverCount);
        const QJsonObject deletion{{"event", "messages_deleted"}, {"chat_id", qint64(kChat)},
                                   {"ids", QJsonArray{deleted}},
                                   {"by_id", qint64(byPeer ? m_peer.userId : m_me.userId)}};
        QVERIFY(m_router->route(deletion));
        QCOMPARE(m_chat->getUnreadCount(), after);
        // Seen again (the events' catch-up replays it): nothing more.
        QVERIFY(m_router->route(deletion));
        QCOMPARE(m_chat->getUnreadCount(), after);
        QCOMPARE(Chat::getTotalUnreadCount(), after);
        QStringList left;
        const QList<MsgGap> found = recorded.inRange(kChat, 100, 0);
        for (auto it = found.crbegin(); it != found.crend(); ++it)
            left << QStringLiteral("%1-%2").arg(it->startId).arg(it->endId);
        QCOMPARE(left.join(' '), gaps);
    }

    // The event cursor stands for "every event up to here is applied": a
    // deletion or a cleared history pushed before the contact list, or while
    // the cursor is behind what the list named, leaves it for the catch-up;
    // a chat record pushed again never takes it back.
    void theEventCursorMovesOnlyOverAppliedEvents_data()
    {
        QTest::addColumn<QString>("push");
        QTest::addColumn<bool>("listed");        // the contact list of this connection is applied
        QTest::addColumn<qint64>("listedEvent"); // the newest event the list named
        QTest::addColumn<qint64>("cursor");      // afterwards (stored: 10)
        QTest::newRow("deletion before the list") << "deletion" << false << qint64(10) << qint64(10);
        QTest::newRow("cleared history before the list") << "cleared" << false << qint64(10) << qint64(10);
        QTest::newRow("deletion with events missed") << "deletion" << true << qint64(15) << qint64(10);
        QTest::newRow("cleared history with events missed") << "cleared" << true << qint64(15) << qint64(10);
        QTest::newRow("deletion, caught up") << "deletion" << true << qint64(10) << qint64(30);
        QTest::newRow("cleared history, caught up") << "cleared" << true << qint64(10) << qint64(30);
        QTest::newRow("cleared history, its delete refused") << "refused clear" << true << qint64(10) << qint64(10);
        QTest::newRow("chat record pushed again") << "record" << true << qint64(10) << qint64(10);
    }
    void theEventCursorMovesOnlyOverAppliedEvents()
    {
        QFETCH(QString, push);
        QFETCH(bool, listed);
        QFETCH(qint64, listedEvent);
        QFETCH(qint64, cursor);
        ChatTable& chats = *m_store->tables().chats;
        QVERIFY(chats.add(m_chat));
        chats.setLastMessagesEventId(kChat, 10);
        if (listed) {
            m_service->getContactList();
            callbackOf("get_contacts")(
                {{"chat_participants", QJsonObject{{"2000", m_peer.record()}}},
                 {"contacts", QJsonObject{{QString::number(kChat),
                                           QJsonObject{{"status", "active"}, {"chat_participant_ids", QJsonArray{2000}},
                                                       {"last_message_event_id", listedEvent}}}}}});
            QCOMPARE(m_chat->getLastMessageEventId(), quint64(listedEvent));
            // A catch-up the list started ends with nothing more to apply.
            if (m_chat->isSyncronizingMessageEvents())
                callbackOf("get_message_events")(QJsonObject{{"events", QJsonArray{}}});
            QCOMPARE(qint64(chats.lastMessagesEventId(kChat)), qint64(10));
        }
        if (push == "deletion") {
            QVERIFY(m_router->route({{"event", "messages_deleted"}, {"chat_id", qint64(kChat)}, {"ids", QJsonArray{1}},
                                     {"message_event_id", 30}}));
        } else if (push == "cleared") {
            // The unread message cleared is counted no more.
            QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 1, "cleared", MessageCipher::newChatKey())));
            const int unread = m_chat->getUnreadCount();
            QVERIFY(unread > 0);
            QVERIFY(m_router->route({{"event", "history_cleared"}, {"chat_id", qint64(kChat)}, {"up_to_id", 1},
                                     {"message_event_id", 30}}));
            QVERIFY(!m_store->byServerId(1));
            QCOMPARE(m_chat->getUnreadCount(), unread - 1);
        } else if (push == "refused clear") {
            // A delete the database refuses clears nothing: the message stays
            // stored, shown and counted, and the catch-up clears again.
            QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 1, "kept", MessageCipher::newChatKey())));
            const int unread = m_chat->getUnreadCount();
            Database& db = *m_store->tables().database;
            QVERIFY(db.execute(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.messages "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
            QSignalSpy cleared(m_chat.data(), &Chat::historyCleared);
            QVERIFY(m_router->route({{"event", "history_cleared"}, {"chat_id", qint64(kChat)}, {"up_to_id", 1},
                                     {"message_event_id", 30}}));
            QVERIFY(db.execute(QStringLiteral("DROP TRIGGER temp.refuse")));
            QVERIFY(m_store->byServerId(1));
            QCOMPARE(cleared.count(), 0);
            QCOMPARE(m_chat->getUnreadCount(), unread);
        } else {
            // The live chat's cursor is older than the stored one.
            m_chat->setNewestMessagesEventId(2);
            QVERIFY(m_router->route({{"event", "contact_added"}, {"chat_id", qint64(kChat)}, {"is_group", false},
                                     {"status", "active"}, {"added_by_id", 2000},
                                     {"chat_participant_ids", QJsonArray{2000}},
                                     {"chat_participants", QJsonObject{{"2000", m_peer.record()}}}}));
        }
        QCOMPARE(qint64(chats.lastMessagesEventId(kChat)), cursor);
    }

    // The answers to a burst of own messages go to disk in one commit, the
    // burst of pushes they find open included; the answer to any other
    // request still has the burst committed before it.
    void answersToABurstOfMessagesInOneCommit()
    {
        PushBatch batch;
        Database& db = m_store->service().database();
        batch.setDatabase(&db);
        QList<QJsonObject> wire;
        RequestChannel channel(
            [&](const QByteArray& frame, bool, quint64) -> quint64 {
                wire.append(QJsonDocument::fromJson(frame).object());
                return 0;
            },
            {});
        int committedBeforeReply = 0;
        channel.setBeforeReply([&] {
            committedBeforeReply += batch.isOpen() ? 1 : 0;
            batch.commit();
        });
        m_service->setPushBatch(&batch);
        m_service->setSender([&](QJsonObject& request, MessagingService::ReplyCallback callback) {
            return channel.send(request, std::move(callback));
        });
        m_service->setBurstJoiner([&](quint64 requestId) { channel.joinBurst(requestId); });
        QList<QSharedPointer<Message>> burst;
        for (const char* text : {"one", "two", "three"}) {
            burst.append(newOutgoing(text));
            m_chat->sendMessage(burst.last());
        }
        // One at a time: each goes once the one before it is answered.
        QCOMPARE(wire.size(), 1);
        // A push of the peer's comes between the answers; it joins the same burst.
        const SecureBuffer key = MessageCipher::newChatKey();
        batch.pushArriving();
        QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 799, "between", key)));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(wire.size(), i + 1);
            QCOMPARE(wire[i]["action"].toString(), QStringLiteral("send_message"));
            channel.dispatch({{"request_id", wire[i]["request_id"]}, {"id", 800 + i}, {"lifetime", 0}});
        }
        QCOMPARE(committedBeforeReply, 0);
        QVERIFY(db.inTransaction());
        QCOMPARE(m_store->byServerId(802)->localId, burst.last()->getId());
        QSignalSpy committed(&batch, &PushBatch::committed);
        QVERIFY(TestWait::forSignals(committed));
        QVERIFY(!db.inTransaction());
        for (int i = 0; i < burst.size(); ++i) {
            QCOMPARE(m_store->byServerId(800 + i)->status, int(Message::Sent));
            QCOMPARE(burst[i]->getServerId(true), quint64(800 + i));
        }
        QCOMPARE(sent("set_messages_delivered").size(), 0);   // went through the channel
        QCOMPARE(wire.last()["action"].toString(), QStringLiteral("set_messages_delivered"));

        // Another request's answer has the open burst committed first.
        batch.pushArriving();
        QVERIFY(db.inTransaction());
        QJsonObject other{{"action", "get_time_difference"}};
        const quint64 otherId = channel.send(other, [](const QJsonObject&) {});
        channel.dispatch({{"request_id", qint64(otherId)}});
        QCOMPARE(committedBeforeReply, 1);
        QVERIFY(!db.inTransaction());
        m_service->setPushBatch(nullptr);
    }

    void messageEventReplay()
    {
        const SecureBuffer key = MessageCipher::newChatKey();
        m_router->route(pushedMessage(m_peer, m_me, kChat, 600, "one", key));
        m_router->route(pushedMessage(m_peer, m_me, kChat, 601, "two", key));
        m_router->route(pushedMessage(m_peer, m_me, kChat, 602, "three", key));
        m_sent.clear();
        m_callbacks.clear();
        // The contact list names a newer event than the stored one: the events are replayed.
        m_service->onContactList({{"chat_participants", QJsonObject{{"2000", m_peer.record()}}},
                                  {"contacts", QJsonObject{{"500", QJsonObject{{"status", "active"},
                                                                              {"chat_participant_ids", QJsonArray{2000}},
                                                                              {"last_message_event_id", 9}}}}}},
                                 {});
        const QJsonObject request = sent("get_message_events").value(0);
        QCOMPARE(request["relative_to"].toInt(), 0);
        QCOMPARE(request["amount"].toInt(), 300);
        QVERIFY(m_chat->isSyncronizingMessageEvents());
        auto editEvent = [&](quint64 eventId, quint64 messageId, const QByteArray& text, const TestAccount& signer) {
            QJsonObject e = pushedMessage(m_peer, m_me, kChat, eventId, text, key);
            e["event"] = "edited";
            e["message_id"] = qint64(messageId);
            e["signature"] = signer.sign(QByteArray::fromBase64(e["text"].toString().toLatin1()));
            return e;
        };
        QSignalSpy removed(m_chat.data(), &Chat::messagesRemoved);
        callbackOf("get_message_events")(QJsonObject{{"events", QJsonArray{editEvent(7, 600, "one, edited", m_peer),
                                                             editEvent(8, 601, "forged", m_me),
                                                             QJsonObject{{"id", 9}, {"event", "deleted"},
                                                                         {"message_id", 602}}}}});
        QCOMPARE(m_store->byServerId(600)->text, QByteArray("one, edited"));
        QCOMPARE(m_store->byServerId(601)->text, QByteArray("two"));
        QVERIFY(!m_store->byServerId(602));
        QCOMPARE(removed.count(), 1);
        QVERIFY(!m_chat->isSyncronizingMessageEvents());
        QCOMPARE(sent("get_message_events").size(), 1);   // event 9 was the last one
    }

    // The applied event id: an error keeps it, so does a reply that brings no
    // events (empty or malformed), it never goes back, and a page
    // that brings nothing past the asked id ends the replay however often the
    // server repeats it.
    void eventReplayProgress_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<qint64>("nextRequest");   // 0: the replay ends
        QTest::addColumn<qint64>("applied");
        const auto page = [](const QJsonArray& ids) {
            QJsonArray events;
            for (const QJsonValue& id : ids)
                events.append(QJsonObject{{"id", id}, {"event", "unknown"}, {"message_id", 1}});
            return QJsonObject{{"events", events}};
        };
        QTest::newRow("error") << QJsonObject{{"event", "error"}, {"type", "internal"}} << qint64(0) << qint64(10);
        QTest::newRow("page short of the newest") << page({11, 30}) << qint64(30) << qint64(30);
        QTest::newRow("page up to the newest") << page({11, 50}) << qint64(0) << qint64(50);
        QTest::newRow("empty page") << page({}) << qint64(0) << qint64(10);
        QTest::newRow("reply without events") << QJsonObject{{"foo", 1}} << qint64(0) << qint64(10);
        QTest::newRow("events not a list") << QJsonObject{{"events", 7}} << qint64(0) << qint64(10);
        QTest::newRow("page of older events") << page({4, 5}) << qint64(0) << qint64(10);
        QTest::newRow("the asked page again") << page({10}) << qint64(0) << qint64(10);
        // Ids no event can have are refused with their events; the others of the page count.
        QTest::newRow("id below zero") << page({-1}) << qint64(0) << qint64(10);
        QTest::newRow("id past 2^53 - 1 beside a real one") << page({11, double(quint64(1) << 53)}) << qint64(11)
                                                            << qint64(11);
        QTest::newRow("id of 2^64") << page({18446744073709551616.0}) << qint64(0) << qint64(10);
        QTest::newRow("fractional id") << page({11.5}) << qint64(0) << qint64(10);
        QTest::newRow("id as digits") << page({"12"}) << qint64(12) << qint64(12);
        QTest::newRow("id as negative digits") << page({"-1"}) << qint64(0) << qint64(10);
    }
    void eventReplayProgress()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(qint64, nextRequest);
        QFETCH(qint64, applied);
        m_store->tables().chats->add(m_chat);
        m_store->tables().chats->setLastMessagesEventId(kChat, 10);
        m_chat->setLastMessageEventId(50);
        for (int repeat = 0; repeat < 3; ++repeat) {
            m_sent.clear();
            m_callbacks.clear();
            m_service->getMessagesEvent(kChat, quint64(m_store->tables().chats->lastMessagesEventId(kChat)));
            callbackOf("get_message_events")(reply);
            const QList<QJsonObject> next = sent("get_message_events");
            QCOMPARE(next.size(), nextRequest ? 2 : 1);
            if (nextRequest)
                QCOMPARE(next.last()["relative_to"].toInt(), nextRequest);
            QCOMPARE(m_chat->isSyncronizingMessageEvents(), nextRequest != 0);
            QCOMPARE(qint64(m_store->tables().chats->lastMessagesEventId(kChat)), applied);
            if (nextRequest)
                break;   // a page with progress is not repeated by a real server
        }
    }

    // A push whose event id is out of range leaves the chat's event cursor
    // where it was; a real one moves it.
    void pushedEventIdOutOfRange_data()
    {
        QTest::addColumn<QJsonValue>("eventId");
        QTest::addColumn<qint64>("cursor");
        QTest::newRow("below zero") << QJsonValue(-1) << qint64(10);
        QTest::newRow("past 2^53 - 1") << QJsonValue(double(quint64(1) << 53)) << qint64(10);
        QTest::newRow("1e30") << QJsonValue(1e30) << qint64(10);
        QTest::newRow("fraction") << QJsonValue(10.5) << qint64(10);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(10);
        QTest::newRow("real") << QJsonValue(11) << qint64(11);
    }
    void pushedEventIdOutOfRange()
    {
        QFETCH(QJsonValue, eventId);
        QFETCH(qint64, cursor);
        m_store->tables().chats->add(m_chat);
        m_store->tables().chats->setLastMessagesEventId(kChat, 10);
        m_chat->setLastMessageEventId(10);
        m_service->context().contactListApplied = true;   // caught up: a real event moves the cursor
        QJsonObject push{{"event", "messages_deleted"}, {"chat_id", qint64(kChat)}, {"ids", QJsonArray{1}}};
        if (!eventId.isUndefined())
            push["message_event_id"] = eventId;
        QVERIFY(m_router->route(push));
        QCOMPARE(qint64(m_store->tables().chats->lastMessagesEventId(kChat)), cursor);
    }

    static void rowsOfValuesThatAreNoId(const QString& push)
    {
        for (const auto& value : ::valuesThatAreNoId())
            QTest::addRow("%s, id %s", qPrintable(push), value.first) << push << value.second;
    }

    // A push that names its message by a value that is no id is dropped with a
    // line in the log; a report or deletion leaves such a value out. Nothing
    // is stored, changed, counted, reported or moved: here the messages 1
    // and 1009 (what true and 1008.5 would round to) stay as they were.
    void aPushWithoutAValidIdChangesNothing_data()
    {
        QTest::addColumn<QString>("push");
        QTest::addColumn<QJsonValue>("id");
        for (const char* push : {"message_sent", "message_edited", "messages_deleted", "messages_delivered",
                                 "history_cleared"})
            rowsOfValuesThatAreNoId(QString::fromLatin1(push));
    }
    void aPushWithoutAValidIdChangesNothing()
    {
        QFETCH(QString, push);
        QFETCH(QJsonValue, id);
        const SecureBuffer key = MessageCipher::newChatKey();
        caughtUpTo10({1, 1009}, key);
        if (QTest::currentTestFailed())
            return;
        ChatTable& chats = *m_store->tables().chats;
        const auto state = [this] {
            QStringList rows;
            for (quint64 stored : {quint64(1), quint64(1009)}) {
                const auto row = m_store->byServerId(stored);
                rows << (row ? QStringLiteral("%1 %2 %3").arg(stored).arg(QString::fromUtf8(row->text)).arg(row->status)
                             : QStringLiteral("%1 gone").arg(stored));
            }
            return rows << QStringLiteral("%1 rows, %2 unread").arg(m_store->count("messages")).arg(m_chat->getUnreadCount());
        };
        const QStringList before = state();
        const int requests = m_sent.size();
        QSignalSpy received(m_chat.data(), &Chat::messageReceived);
        QSignalSpy statuses(m_chat.data(), &Chat::messagesStatusChanged);
        LogCapture log;

        QJsonObject body{{"event", push}, {"chat_id", qint64(kChat)}, {"message_event_id", 30}};
        if (push == "message_sent" || push == "message_edited") {
            body = pushedMessage(m_peer, m_me, kChat, 1, "changed", key);
            body["event"] = push;
            body["id"] = id;
            body["message_event_id"] = 30;
        } else if (push == "history_cleared") {
            body["up_to_id"] = id;
        } else {
            body["ids"] = QJsonArray{id};
            body["by_id"] = qint64(m_peer.userId);
        }
        QVERIFY(m_router->route(body));
        QCOMPARE(state(), before);
        QCOMPARE(received.count(), 0);
        QCOMPARE(statuses.count(), 0);
        QCOMPARE(m_sent.size(), requests);   // nothing reported
        QCOMPARE(qint64(chats.lastMessagesEventId(kChat)), qint64(10));
        QCOMPARE(log.count("is dropped") + log.count("left out"), 1);
    }

    // A message handed over to be decrypted and stored (what
    // NetworkManager::decryptMessage does for a live message) under a value
    // that is no id is dropped with a line in the log: nothing is stored and
    // no placeholder stands for it, whether it decrypts or not. A real id is
    // the one the message is stored or shown under.
    void aMessageIsStoredOnlyUnderAValidId_data()
    {
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<bool>("decrypts");
        for (const auto& value : ::valuesThatAreNoId()) {
            QTest::addRow("id %s", value.first) << value.second << true;
            QTest::addRow("id %s, not decrypting", value.first) << value.second << false;
        }
        QTest::newRow("id 1008") << QJsonValue(1008) << true;
        QTest::newRow("id \"1008\", not decrypting") << QJsonValue(QStringLiteral("1008")) << false;
    }
    void aMessageIsStoredOnlyUnderAValidId()
    {
        QFETCH(QJsonValue, id);
        QFETCH(bool, decrypts);
        QJsonObject message = pushedMessage(m_peer, m_me, kChat, 1, "handed over", MessageCipher::newChatKey());
        message["id"] = id;
        if (!decrypts)
            message["key"] = "@@@";
        const int rows = m_store->count("messages");
        LogCapture log;
        const QSharedPointer<Message> m = m_service->decryptAndStore(message);
        const quint64 valid = JsonNumbers::id(id);
        QCOMPARE(m_store->count("messages"), rows + (valid && decrypts ? 1 : 0));
        QCOMPARE(log.count("is dropped"), valid ? 0 : 1);
        if (!valid) {
            QVERIFY(!m);
            return;
        }
        QVERIFY(m);
        QCOMPARE(m->getServerId(true), valid);
        QCOMPARE(m->getText(), decrypts ? QByteArray("handed over")
                                        : QStringLiteral("[Decryption error. Msg id: %1]").arg(valid).toUtf8());
        if (decrypts)
            QCOMPARE(m_store->byServerId(valid)->localId, m->getId());
    }

    // A pushed event left out for a value in it that is no id holds the
    // event cursor below it: an event applied after it moves the cursor no
    // further, and the next catch-up replays both.
    void aLeftOutEventHoldsTheEventCursor_data()
    {
        QTest::addColumn<QJsonObject>("leftOut");
        QTest::newRow("a deletion naming a word") << QJsonObject{{"event", "messages_deleted"}, {"ids", QJsonArray{"x"}},
                                                                 {"by_id", 2000}, {"message_event_id", 30}};
        QTest::newRow("a deletion without its event id")
            << QJsonObject{{"event", "messages_deleted"}, {"ids", QJsonArray{1, -1}}, {"by_id", 2000}};
        QTest::newRow("an edit without a valid id")
            << QJsonObject{{"event", "message_edited"}, {"id", -1}, {"message_event_id", 30}};
        QTest::newRow("a cleared history without a valid id")
            << QJsonObject{{"event", "history_cleared"}, {"up_to_id", "x"}, {"message_event_id", 30}};
    }
    void aLeftOutEventHoldsTheEventCursor()
    {
        QFETCH(QJsonObject, leftOut);
        caughtUpTo10({1, 2}, MessageCipher::newChatKey());
        if (QTest::currentTestFailed())
            return;
        ChatTable& chats = *m_store->tables().chats;
        leftOut["chat_id"] = qint64(kChat);
        QVERIFY(m_router->route(leftOut));
        QVERIFY(m_router->route({{"event", "messages_deleted"}, {"chat_id", qint64(kChat)}, {"ids", QJsonArray{2}},
                                 {"by_id", 2000}, {"message_event_id", 31}}));
        QVERIFY(!m_store->byServerId(2));   // applied all the same
        QCOMPARE(qint64(chats.lastMessagesEventId(kChat)), qint64(10));
    }

    // The answer to a send without the message's id leaves the message
    // waiting, as before the answer: no id is made up for it, and it is not
    // marked sent under none (its copy gives it its id).
    void aSendAnswerWithoutAValidIdLeavesTheMessageWaiting_data()
    {
        QTest::addColumn<QString>("push");
        QTest::addColumn<QJsonValue>("id");
        rowsOfValuesThatAreNoId(QStringLiteral("send_message"));
    }
    void aSendAnswerWithoutAValidIdLeavesTheMessageWaiting()
    {
        QFETCH(QJsonValue, id);
        QSharedPointer<Message> m;
        sendText("waiting", &m);
        QSignalSpy serverIds(m_chat.data(), &Chat::messageServerIdReceived);
        LogCapture log;
        callbackOf("send_message")(QJsonObject{{"id", id}, {"lifetime", 0}});
        QCOMPARE(m->getServerId(true), quint64(0));
        QCOMPARE(m->getStatus(), Message::Sending);
        QCOMPARE(serverIds.count(), 0);
        const auto row = m_store->byLocalId(m->getId());
        QVERIFY(row);
        QCOMPARE(row->serverId, quint64(0));
        QCOMPARE(row->status, int(Message::Sending));
        QCOMPARE(log.count("has no valid id"), 1);
    }

    // A cursor of events past the newest one the server names came from no
    // real event (a push with a made-up id moved it): the next contact list
    // sets it back and the chat's events are replayed from the first.
    void anEventCursorPastTheServersNewestIsSetBack_data()
    {
        QTest::addColumn<qint64>("cursor");
        QTest::addColumn<qint64>("asked");   // the replay asks from here; -1: none
        QTest::newRow("2^53 - 1, past the newest 15") << qint64(JsonNumbers::kMaxId) << qint64(0);
        QTest::newRow("16, past the newest 15") << qint64(16) << qint64(0);
        QTest::newRow("the newest") << qint64(15) << qint64(-1);
        QTest::newRow("behind the newest") << qint64(12) << qint64(12);
    }
    void anEventCursorPastTheServersNewestIsSetBack()
    {
        QFETCH(qint64, cursor);
        QFETCH(qint64, asked);
        ChatTable& chats = *m_store->tables().chats;
        QVERIFY(chats.add(m_chat));
        chats.setLastMessagesEventId(kChat, quint64(cursor));
        m_service->getContactList();
        callbackOf("get_contacts")(
            {{"chat_participants", QJsonObject{{"2000", m_peer.record()}}},
             {"contacts", QJsonObject{{QString::number(kChat),
                                       QJsonObject{{"status", "active"}, {"chat_participant_ids", QJsonArray{2000}},
                                                   {"last_message_event_id", 15}}}}}});
        const QList<QJsonObject> replay = sent("get_message_events");
        QCOMPARE(replay.size(), asked < 0 ? 0 : 1);
        if (asked < 0)
            return;
        QCOMPARE(replay.first()["relative_to"].toVariant().toLongLong(), asked);
        callbackOf("get_message_events")(QJsonObject{{"events", QJsonArray{QJsonObject{
                                                                 {"id", 15}, {"event", "deleted"}, {"message_id", 1}}}}});
        QCOMPARE(qint64(chats.lastMessagesEventId(kChat)), qint64(15));
    }

    // A page of events too large for the connection, read to its end, names
    // its events and their sizes: the next pages pass over the events no
    // connection carries by their ids without asking for them again, and
    // stop before one that does not fit beside the events before it.
    void eventsAnAnswerTooLargeNamedAreNotAskedAgain()
    {
        constexpr qint64 kLarge = 9 * 1024 * 1024 + 512 * 1024;
        ChatTable& chats = *m_store->tables().chats;
        QVERIFY(chats.add(m_chat));
        m_chat->setLastMessageEventId(10);
        QJsonArray items;
        for (qint64 id = 1; id <= 10; ++id)
            items.append(QJsonObject{{"in", "events"}, {"id", id}, {"bytes", id == 2 || id == 4 ? kLarge : 1000}});
        const QJsonObject tooLarge{{"event", "error"}, {"type", "message_too_large"},
                                   {"too_large", QJsonObject{{"bytes", 2 * kLarge + 8000}, {"well_formed", true},
                                                             {"items_complete", true}, {"items", items}}}};
        const auto events = [](const QList<qint64>& ids) {
            QJsonArray list;
            for (qint64 id : ids)
                list.append(QJsonObject{{"id", id}, {"event", "deleted"}, {"message_id", 900 + id}});
            return QJsonObject{{"events", list}};
        };
        LogCapture log;
        m_service->getMessagesEvent(kChat, 0);
        callbackOf("get_message_events")(tooLarge);
        // Each page's answer brings what it asked for, as a server would.
        for (int page = 0; page < 5 && m_chat->isSyncronizingMessageEvents(); ++page) {
            const QJsonObject asked = sent("get_message_events").last();
            QList<qint64> ids;
            for (qint64 id = asked["relative_to"].toVariant().toLongLong() + 1;
                 id <= 10 && ids.size() < asked["amount"].toInt(); ++id)
                ids.append(id);
            QVERIFY2(!ids.contains(2) && !ids.contains(4),
                     qPrintable(QStringLiteral("a page after %1 of %2 events asks for an event too large again")
                                    .arg(asked["relative_to"].toInt())
                                    .arg(asked["amount"].toInt())));
            callbackOf("get_message_events")(events(ids));
        }
        QVERIFY(!m_chat->isSyncronizingMessageEvents());
        QCOMPARE(qint64(chats.lastMessagesEventId(kChat)), qint64(10));
        for (int skipped : {2, 4})
            QCOMPARE(log.count(QStringLiteral("event %1 of chat %2 is larger").arg(skipped).arg(kChat)), 1);
    }

    // An edit event older than one applied to the same message changes
    // nothing: a catch-up that replays an old edit after a newer one was
    // pushed (or made here) leaves the newer text; a newer one applies.
    void anOlderEditEventChangesNothing_data()
    {
        QTest::addColumn<QString>("newer");   // how the newer edit came
        QTest::newRow("pushed") << "pushed";
        QTest::newRow("made here") << "own";
    }
    void anOlderEditEventChangesNothing()
    {
        QFETCH(QString, newer);
        const SecureBuffer key = MessageCipher::newChatKey();
        const TestAccount& writer = newer == "own" ? m_me : m_peer;
        const auto editEvent = [&](quint64 eventId, const QByteArray& text) {
            QJsonObject e = pushedMessage(writer, m_me, kChat, eventId, text, key);
            e["event"] = "edited";
            e["message_id"] = 600;
            return e;
        };
        ChatTable& chats = *m_store->tables().chats;
        QVERIFY(chats.add(m_chat));
        if (newer == "own") {
            QSharedPointer<Message> m;
            sendText("one", &m);
            callbackOf("send_message")(QJsonObject{{"id", 600}, {"lifetime", 0}});
            QCOMPARE(m->getServerId(true), quint64(600));
            m->setText("ten");
            m_service->editMessage(m);
            callbackOf("edit_message")(QJsonObject{{"message_event_id", 10}});
        } else {
            QVERIFY(m_router->route(pushedMessage(m_peer, m_me, kChat, 600, "one", key)));
            QJsonObject edit = pushedMessage(m_peer, m_me, kChat, 600, "ten", key);
            edit["event"] = "message_edited";
            edit["message_event_id"] = 10;
            QVERIFY(m_router->route(edit));
        }
        QCOMPARE(m_store->byServerId(600)->text, QByteArray("ten"));

        m_chat->setLastMessageEventId(12);
        m_service->getMessagesEvent(kChat, 0);
        callbackOf("get_message_events")(QJsonObject{{"events", QJsonArray{editEvent(3, "three")}}});
        QCOMPARE(m_store->byServerId(600)->text, QByteArray("ten"));
        callbackOf("get_message_events")(
            QJsonObject{{"events", QJsonArray{editEvent(10, "ten again"), editEvent(12, "twelve")}}});
        QCOMPARE(m_store->byServerId(600)->text, QByteArray("twelve"));
        QCOMPARE(qint64(chats.lastMessagesEventId(kChat)), qint64(12));
    }

    // A message of another chat is neither edited nor deleted through this one.
    void editsAndDeletionsStayInTheirChat()
    {
        const SecureBuffer key = MessageCipher::newChatKey();
        delete m_store->service().createNewMessage(kChat + 1, "elsewhere", 0, Message::Delivered, 900, 0, 0.0f,
                                                   m_peer.userId, QString(), false, false, true, false);
        m_router->route(pushedMessage(m_peer, m_me, kChat, 901, "here", key));
        QJsonObject edit = pushedMessage(m_peer, m_me, kChat, 900, "changed", key);
        edit["event"] = "message_edited";
        edit["message_event_id"] = 3;
        QVERIFY(m_router->route(edit));
        QCOMPARE(m_store->byServerId(900)->text, QByteArray("elsewhere"));
        QVERIFY(m_router->route({{"event", "messages_deleted"}, {"chat_id", qint64(kChat)},
                                 {"ids", QJsonArray{900, 901}}, {"message_event_id", 4}}));
        QVERIFY(m_store->byServerId(900));
        QVERIFY(!m_store->byServerId(901));
        m_store->tables().chats->add(m_chat);
        m_service->getMessagesEvent(kChat, 4);
        callbackOf("get_message_events")(QJsonObject{{"events", QJsonArray{QJsonObject{
                                                                    {"id", 5}, {"event", "deleted"}, {"message_id", 900}}}}});
        QVERIFY(m_store->byServerId(900));
    }

    // Only the writer of a message edits or deletes it, from any of its
    // devices; a change that names nobody is the server's word (a signed edit
    // still needs the writer's signature to hold).
    void changesComeOnlyFromTheWriter_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("writtenByMe");
        QTest::addColumn<int>("author");   // the user the change names; 0: none
        QTest::addColumn<bool>("applied");
        const int me = 1000, peer = 2000, third = 3000;
        QTest::newRow("edit push by the writer") << "edit push" << false << peer << true;
        QTest::newRow("edit push by someone else") << "edit push" << false << third << false;
        QTest::newRow("edit event naming nobody") << "edit event" << false << 0 << true;
        QTest::newRow("edit event by someone else") << "edit event" << false << me << false;
        QTest::newRow("own message edited on my other device") << "edit push" << true << me << true;
        QTest::newRow("deletion push by the writer") << "deletion push" << false << peer << true;
        QTest::newRow("deletion push by someone else") << "deletion push" << false << me << false;
        QTest::newRow("deletion push naming nobody") << "deletion push" << false << 0 << true;
        QTest::newRow("deletion event by someone else") << "deletion event" << false << third << false;
        QTest::newRow("own message deleted on my other device") << "deletion event" << true << me << true;
    }
    void changesComeOnlyFromTheWriter()
    {
        QFETCH(QString, change);
        QFETCH(bool, writtenByMe);
        QFETCH(int, author);
        QFETCH(bool, applied);
        const TestAccount& writer = writtenByMe ? m_me : m_peer;
        const SecureBuffer key = MessageCipher::newChatKey();
        QVERIFY(m_router->route(pushedMessage(writer, m_me, kChat, 400, "original", key)));
        QVERIFY(m_store->byServerId(400));
        const bool edit = change.startsWith("edit");
        QJsonObject object = edit ? pushedMessage(writer, m_me, kChat, 400, "changed", key)
                                  : QJsonObject{{"chat_id", qint64(kChat)}, {"ids", QJsonArray{400}}};
        const char* authorKey = edit ? "from_id" : "by_id";
        object.remove(authorKey);
        if (author)
            object[authorKey] = author;
        LogCapture log;
        if (change.endsWith("push")) {
            object["event"] = edit ? "message_edited" : "messages_deleted";
            object["message_event_id"] = 8;
            QVERIFY(m_router->route(object));
        } else {
            object["event"] = edit ? "edited" : "deleted";
            object["id"] = 8;
            object["message_id"] = 400;
            m_store->tables().chats->add(m_chat);
            m_chat->setLastMessageEventId(8);   // as the contact list names it
            m_service->getMessagesEvent(kChat, 7);
            callbackOf("get_message_events")(QJsonObject{{"events", QJsonArray{object}}});
        }
        const std::optional<TestStorage::Row> row = m_store->byServerId(400);
        if (edit)
            QCOMPARE(row->text, applied ? QByteArray("changed") : QByteArray("original"));
        else
            QCOMPARE(!row, applied);
        QCOMPARE(log.count("ignored: its sender is"), applied ? 0 : 1);
    }

    // A chat added after the contact list fetches the messages it already has.
    void newChatAsksForItsMessages()
    {
        std::unique_ptr<QSignalSpy> requests;
        connect(&m_service->contacts(), &ContactSync::contactAdded, this, [&](const QSharedPointer<Chat>& c) {
            requests = std::make_unique<QSignalSpy>(c.data(), &Chat::loadHistory);
        });
        QVERIFY(m_router->route({{"event", "contact_added"}, {"chat_id", 777}, {"is_group", false},
                                 {"status", "active"}, {"last_message_id", 30}, {"added_by_id", 2000},
                                 {"chat_participant_ids", QJsonArray{2000}},
                                 {"chat_participants", QJsonObject{{"2000", m_peer.record()}}}}));
        QVERIFY(requests);
        QCOMPARE(requests->count(), 1);
        const HistoryRequest hr = requests->first().first().value<HistoryRequest>();
        QCOMPARE(hr.type, HistoryRequestType::NewMessages);
        QCOMPARE(hr.relativeTo, qint64(30));
        QCOMPARE(hr.amount, qint64(30));
    }

    // The chat a contact_added push or a contact request's reply brings, as
    // the server sends it; a group carries the event of its system message.
    QJsonObject chatRecord(quint32 chatId, bool group) const
    {
        return {{"chat_id", qint64(chatId)}, {"is_group", group}, {"status", "active"},
                {"chat_event_id", 61}, {"added_by_id", qint64(m_peer.userId)},
                {"chat_participant_ids", QJsonArray{qint64(m_peer.userId)}},
                {"chat_participants", QJsonObject{{"2000", m_peer.record()}}}};
    }

    // Delivers a new chat by one of the roads a chat arrives on.
    void deliverChat(const QString& road, const QJsonObject& record)
    {
        if (road == "push") {
            QJsonObject push = record;
            push["event"] = "contact_added";
            QVERIFY(m_router->route(push));
        } else {
            m_service->addContact(m_peer.userId);
            callbackOf("add_contact")(record);
        }
    }

    void aNewChatIsStoredBeforeItIsAnnounced_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("group");
        QTest::newRow("dialogue, pushed") << "push" << false;
        QTest::newRow("group, pushed") << "push" << true;
        QTest::newRow("dialogue, reply to a request") << "reply" << false;
    }

    // A window hearing of a new chat finds it registered and stored, with its
    // system message; the partner's row, told to redraw, finds it too.
    void aNewChatIsStoredBeforeItIsAnnounced()
    {
        QFETCH(QString, road);
        QFETCH(bool, group);
        constexpr quint32 kNew = 778;
        struct Seen
        {
            bool registered = false;
            int rows = -1;
            bool systemMessage = false;
        };
        QList<Seen> announced;
        QList<Seen> redrawn; // the partner's record is read on the way, too
        const auto look = [&](QList<Seen>& into) {
            into.append({bool(m_service->chat(kNew)), m_store->count("chats"), bool(m_store->byServerId(61))});
        };
        connect(&m_service->contacts(), &ContactSync::contactAdded, this, [&] { look(announced); });
        connect(m_peerUser.data(), &User::dataChanged, this, [&] { look(redrawn); });
        deliverChat(road, chatRecord(kNew, group));
        QCOMPARE(announced.size(), 1);
        if (!group)
            QVERIFY(!redrawn.isEmpty());
        for (const Seen& seen : {announced.first(), group ? announced.first() : redrawn.last()}) {
            QVERIFY(seen.registered);
            QCOMPARE(seen.rows, 1);
            QCOMPARE(seen.systemMessage, group);
        }
        disconnect(&m_service->contacts(), nullptr, this, nullptr);
        disconnect(m_peerUser.data(), nullptr, this, nullptr);
    }

    void aChatNotStoredIsNotAnnounced_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("chatStored");
        QTest::newRow("the chat's row is refused") << "chats" << false;
        QTest::newRow("its system message is refused") << "messages" << true;
        QTest::newRow("the server refuses the request") << "reply" << false;
    }

    // Whatever fails on the way, the model holds what the database holds.
    void aChatNotStoredIsNotAnnounced()
    {
        QFETCH(QString, fault);
        QFETCH(bool, chatStored);
        constexpr quint32 kNew = 779;
        QSignalSpy added(&m_service->contacts(), &ContactSync::contactAdded);
        std::unique_ptr<QSignalSpy> shown;
        connect(&m_service->contacts(), &ContactSync::contactAdded, this, [&](const QSharedPointer<Chat>& c) {
            shown = std::make_unique<QSignalSpy>(c.data(), &Chat::messageReceived);
        });
        if (fault == "reply") {
            m_service->actions().createGroupChat({m_peer.userId}, QString());
            callbackOf("create_group_chat")({{"event", "error"}, {"type", "invalid.participants"}});
        } else {
            // A full disk or a broken file refuses the insert the same way.
            QVERIFY(m_store->tables().database->execute(
                QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.%1 "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(fault)));
            deliverChat("push", chatRecord(kNew, true));
            QVERIFY(m_store->tables().database->execute(QStringLiteral("DROP TRIGGER temp.refuse")));
        }
        QCOMPARE(m_store->count("chats"), chatStored ? 1 : 0);
        QCOMPARE(bool(m_service->chat(kNew)), chatStored);
        QCOMPARE(added.count(), chatStored ? 1 : 0);
        QVERIFY(!m_store->byServerId(61));
        QCOMPARE(shown ? shown->count() : 0, 0);
        disconnect(&m_service->contacts(), nullptr, this, nullptr);
    }

    void aKnownChatNotStoredKeepsItsFields_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("pushed chat record") << "push";
        QTest::newRow("contact list") << "list";
    }

    // A known chat whose new row the database refuses goes on as the
    // database still holds it: nothing of the record stays on the chat.
    void aKnownChatNotStoredKeepsItsFields()
    {
        QFETCH(QString, road);
        const TestAccount third = TestAccount::make(3000, 31);
        m_chat->setMessagesLifetime(60);
        m_chat->setLastMessageId(5);
        m_chat->setLastMessageEventId(7);
        Database& db = *m_store->tables().database;
        QVERIFY(m_store->tables().chats->add(m_chat));
        const QJsonObject record{{"chat_id", qint64(kChat)}, {"is_group", false}, {"status", "active"},
                                 {"removed", true}, {"messages_lifetime", 3600}, {"last_message_id", 90},
                                 {"unread_messages", 4}, {"last_message_event_id", 12},
                                 {"chat_participant_ids", QJsonArray{2000, 3000}}};
        const QJsonObject people{{"2000", m_peer.record()}, {"3000", third.record()}};
        QSignalSpy redrawn(m_chat.data(), &Chat::dataUpdated);
        QVERIFY(db.execute(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.chats "
                                          "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        if (road == "push") {
            QJsonObject push = record;
            push["event"] = "contact_added";
            push["chat_participants"] = people;
            QVERIFY(m_router->route(push));
        } else {
            m_service->getContactList();
            callbackOf("get_contacts")({{"chat_participants", people}, {"contacts", QJsonObject{{"500", record}}}});
        }
        QVERIFY(db.execute(QStringLiteral("DROP TRIGGER temp.refuse")));
        QCOMPARE(m_chat->getStatus(), ChatStatus::Active);
        QCOMPARE(m_chat->getMessagesLifetime(), 60u);
        QCOMPARE(m_chat->getLastMessageId(), 5u);
        QCOMPARE(m_chat->getLastMessageEventId(), 7u);
        QCOMPARE(m_chat->getUnreadCount(), 0);
        QCOMPARE(m_chat->getParticipants().keys(), QList<quint32>{2000});
        const QString stored = QStringLiteral("SELECT %1 FROM chats WHERE chat_id = :id");
        QCOMPARE(db.selectValue<int>(stored.arg("status"), -1, {kChat}), int(ChatStatus::Active));
        QCOMPARE(db.selectValue<int>(stored.arg("messages_lifetime"), -1, {kChat}), 60);
        if (road == "push")
            QCOMPARE(redrawn.count(), 0);
    }

    // Chat records whose rows the database refuses change nothing: no user is
    // registered or read again, no request goes out, no chat changes and
    // nothing is announced. Delivered again once the rows are written, the
    // same records take full effect, each chat speaking once.
    void aRefusedChatRecordChangesNothing()
    {
        constexpr quint32 kGroup = 780;
        const TestAccount builtIn = TestAccount::make(1, 11);      // trusted on sight
        const TestAccount stranger = TestAccount::make(3000, 31);  // its devices are fetched
        m_service->participantReader().setBuiltInKey(builtIn.signingKey);
        QJsonObject renamed = m_peer.record();
        renamed["nickname"] = "Renamed";
        QJsonObject withoutDevices = stranger.record();
        withoutDevices.remove("public_keys");
        withoutDevices.remove("public_key_signatures");
        QJsonObject group = chatRecord(kGroup, true);
        group["added_by_id"] = qint64(m_me.userId);
        group["chat_participant_ids"] = QJsonArray{1000, 2000, 1, 3000};
        group["chat_participants"] = QJsonObject{{"2000", renamed}, {"1", builtIn.record()}, {"3000", withoutDevices}};
        const QJsonObject dialogue{{"chat_id", qint64(kChat)}, {"is_group", false}, {"status", "active"},
                                   {"removed", true}, {"messages_lifetime", 3600}, {"unread_messages", 4},
                                   {"chat_participant_ids", QJsonArray{2000}},
                                   {"chat_participants", QJsonObject{{"2000", renamed}}}};
        const QString nickname = m_peerUser->getNickname();
        QSignalSpy added(&m_service->contacts(), &ContactSync::contactAdded);
        QSignalSpy chatChanged(m_chat.data(), &Chat::dataUpdated);
        QSignalSpy peerChanged(m_peerUser.data(), &User::dataChanged);
        const auto deliver = [&] {
            for (QJsonObject push : {group, dialogue}) {
                push["event"] = "contact_added";
                QVERIFY(m_router->route(push));
            }
        };
        Database& db = *m_store->tables().database;
        QVERIFY(db.execute(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.chats "
                                          "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        deliver();
        QVERIFY(db.execute(QStringLiteral("DROP TRIGGER temp.refuse")));
        QCOMPARE(m_sent.size(), 0);
        QCOMPARE(m_service->users().keys(), QList<quint32>{2000});
        QCOMPARE(m_peerUser->getNickname(), nickname);
        QVERIFY(!m_service->chat(kGroup));
        QCOMPARE(m_chat->getStatus(), ChatStatus::Active);
        QCOMPARE(m_chat->getMessagesLifetime(), 0u);
        QCOMPARE(m_chat->getUnreadCount(), 0);
        QCOMPARE(added.count() + chatChanged.count() + peerChanged.count(), 0);
        QCOMPARE(m_store->count("chats"), 0);

        deliver();
        QCOMPARE(sent("trust_user").size(), 1);
        QCOMPARE(sent("get_contacts").size(), 1);
        QCOMPARE(m_peerUser->getNickname(), QStringLiteral("Renamed"));
        QCOMPARE(added.count(), 1);
        const QSharedPointer<Chat> made = added.first().first().value<QSharedPointer<Chat>>();
        QCOMPARE(made, m_service->chat(kGroup));
        QCOMPARE(made->getParticipants().keys(), (QList<quint32>{1, 2000, 3000}));
        QVERIFY(m_store->byServerId(61));
        QCOMPARE(m_chat->getStatus(), ChatStatus::Removed);
        QCOMPARE(m_chat->getMessagesLifetime(), 3600u);
        QCOMPARE(m_chat->getUnreadCount(), 4);
        QCOMPARE(chatChanged.count(), 1);
        QCOMPARE(m_store->count("chats"), 2);
    }

    // The server lists the own account among a group's members; the chat
    // holds only the others, whichever way the group arrives.
    void theOwnAccountIsNoMember_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QList<quint32>>("members");
        QTest::newRow("contact list") << "list" << QList<quint32>{2000};
        QTest::newRow("added to a group") << "added" << QList<quint32>{2000};
        QTest::newRow("members joined") << "joined" << QList<quint32>{2000, 3000};
    }
    void theOwnAccountIsNoMember()
    {
        QFETCH(QString, road);
        QFETCH(QList<quint32>, members);
        const TestAccount third = TestAccount::make(3000, 9);
        // The windows' hold on the chats, which the service keeps only weakly.
        QSignalSpy listed(&m_service->contacts(), &ContactSync::contatListRecived);
        QSignalSpy added(&m_service->contacts(), &ContactSync::contactAdded);
        const QJsonObject records{{"2000", m_peer.record()}, {"1000", m_me.record()}};
        const QJsonObject group{{"chat_id", 600}, {"is_group", true}, {"status", "active"},
                                {"added_by_id", 2000}, {"chat_participant_ids", QJsonArray{1000, 2000}},
                                {"chat_participants", records}};
        if (road == "list") {
            m_service->getContactList();
            m_callbacks.last()({{"chat_participants", records}, {"contacts", QJsonObject{{"600", group}}}});
        } else {
            QJsonObject added = group;
            added["event"] = "contact_added";
            QVERIFY(m_router->route(added));
        }
        if (road == "joined")
            QVERIFY(m_router->route({{"event", "group_chat_participants_joined"}, {"chat_id", 600},
                                     {"chat_participant_ids", QJsonArray{1000, 3000}}, {"added_by_id", 2000},
                                     {"chat_participants", QJsonObject{{"1000", m_me.record()},
                                                                       {"3000", third.record()}}}}));
        QCOMPARE(listed.count() + added.count(), 1);
        const QSharedPointer<Chat> chat = m_service->chat(600);
        QVERIFY(chat);
        QCOMPARE(chat->getParticipants().keys(), members);
        QVERIFY(!m_service->user(1000));
    }

    // A group reply without the devices of a member who is none of the
    // contacts: they are fetched, and what is sent meanwhile waits for them,
    // so that the member reads it too; a refused fetch, or the member leaving,
    // lets it go to the others.
    void devicesOfAnUnknownMemberAreFetched_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("the devices arrive") << "arrive";
        QTest::newRow("the fetch is refused") << "refused";
        QTest::newRow("the member leaves") << "left";
    }
    void devicesOfAnUnknownMemberAreFetched()
    {
        QFETCH(QString, outcome);
        const bool arrived = outcome == "arrive";
        const TestAccount stranger = TestAccount::make(3000, 31);
        QSignalSpy listed(&m_service->contacts(), &ContactSync::contatListRecived);
        QSignalSpy added(&m_service->contacts(), &ContactSync::contactAdded); // holds the chat, as a window does
        m_service->actions().createGroupChat({m_peer.userId, stranger.userId}, QStringLiteral("Mixed"));
        QJsonObject withoutDevices = stranger.record();
        withoutDevices.remove("public_keys");
        withoutDevices.remove("public_key_signatures");
        callbackOf("create_group_chat")({{"chat_id", 700}, {"is_group", true}, {"status", "active"},
                                         {"added_by_id", 1000}, {"chat_participant_ids", QJsonArray{1000, 2000, 3000}},
                                         {"chat_participants", QJsonObject{{"2000", m_peer.record()},
                                                                           {"3000", withoutDevices}}}});
        const QSharedPointer<Chat> group = m_service->chat(700);
        QVERIFY(group);
        QCOMPARE(group->getParticipants().keys(), (QList<quint32>{2000, 3000}));
        const QList<QJsonObject> fetches = sent("get_contacts");
        QCOMPARE(fetches.size(), 1);
        QCOMPARE(fetches.first()["devices_hashes"].toObject(), QJsonObject());
        connect(group.data(), &Chat::messageCreated, m_service.get(), &MessagingService::sendMessage);
        const auto send = [&](const QByteArray& text) { group->sendMessage(newOutgoing(text, 700)); };
        send("before the devices");
        send("also before");
        QVERIFY(sent("send_message").isEmpty());
        const QJsonObject fetchReply{{"chat_participants", QJsonObject{{"3000", stranger.record()}}},
                                     {"contacts", QJsonObject()}};
        if (outcome == "left")
            QVERIFY(m_router->route({{"event", "group_chat_participants_left"}, {"chat_id", 700},
                                     {"chat_participant_ids", QJsonArray{3000}}, {"removed_by_id", 1000}}));
        else
            callbackOf("get_contacts")(arrived ? fetchReply : QJsonObject{{"event", "error"}, {"type", "internal"}});
        QTRY_COMPARE(sent("send_message").size(), 1);
        send("after the devices");
        // Each goes once the one before it is answered.
        for (int i = 1; i <= 3; ++i) {
            QCOMPARE(sent("send_message").size(), i);
            callbackOf("send_message")(QJsonObject{{"id", 900 + i}, {"lifetime", 0}});
        }
        const QList<QJsonObject> requests = sent("send_message");
        QCOMPARE(requests.size(), 3);
        const QStringList devices = arrived ? QStringList{"10", "31", "9"} : QStringList{"10", "9"};
        QList<QByteArray> read;
        for (const QJsonObject& request : requests) {
            QCOMPARE(request["keys"].toObject().keys(), devices);
            const TestAccount& reader = arrived ? stranger : m_peer;
            const SecureBuffer key = MessageCipher::unwrapKey(
                QByteArray::fromBase64(request["keys"].toObject()[QString::number(reader.deviceId)].toString().toLatin1()),
                reader.rsa.get());
            read.append(peerReads(request, key));
        }
        QCOMPARE(read, (QList<QByteArray>{"before the devices", "also before", "after the devices"}));
        QCOMPARE(m_service->user(3000)->getKeys().keys(), arrived ? QList<quint32>{31} : QList<quint32>{});
        QCOMPARE(listed.count(), 0);
    }

    void deviceKeyPushes()
    {
        const TestAccount extra = TestAccount::make(2000, 21);
        sendText("make a key");
        QVERIFY(m_chat->hasKey());
        // Answered: the next message goes at once.
        callbackOf("send_message")(QJsonObject{{"id", 60}, {"lifetime", 0}});
        QJsonObject push{{"event", "device_updated"}, {"user_id", int(m_peer.userId)}, {"device_id", 21},
                         {"public_key", extra.pem}, {"public_key_signature", m_me.sign(extra.pem.toUtf8())}};
        m_router->route(push);
        QVERIFY(!m_peerUser->getKeys().contains(21));
        QVERIFY(m_chat->hasKey());
        push["public_key_signature"] = extra.pemSignature;   // made with the peer's key
        m_router->route(push);
        QVERIFY(m_peerUser->getKeys().contains(21));
        QVERIFY(!m_chat->hasKey());
        // The next message carries the key for the new device too.
        QCOMPARE(sendText("after")["keys"].toObject().keys(), (QStringList{"10", "21", "9"}));
        QVERIFY(m_chat->hasKey());
        callbackOf("send_message")(QJsonObject{{"id", 61}, {"lifetime", 0}});
        m_router->route({{"event", "device_deleted"}, {"user_id", int(m_peer.userId)}, {"device_id", 21}});
        QVERIFY(!m_peerUser->getKeys().contains(21));
        // The removed device held the chat's key: the next message gets a new one, not wrapped for it.
        QVERIFY(!m_chat->hasKey());
        QCOMPARE(sendText("after the removal")["keys"].toObject().keys(), (QStringList{"10", "9"}));
    }

    void signingKeyChangeEndsTrust()
    {
        m_peerUser->setTrusted(true);
        QVERIFY(m_router->route({{"event", "signing_key_updated"}, {"user_id", int(m_peer.userId)},
                                       {"signing_key", m_me.signingKey}}));
        QVERIFY(!m_peerUser->isTrusted());
        QCOMPARE(m_peerUser->getSigningKey(), m_me.signingKey);
        // A trust push over the new key signed by me restores it; a forged one does not.
        m_router->route({{"event", "user_trusted"}, {"user_id", int(m_peer.userId)},
                               {"trust_signature", m_peer.sign(Signatures::fromHex(m_me.signingKey))}});
        QVERIFY(!m_peerUser->isTrusted());
        m_router->route({{"event", "user_trusted"}, {"user_id", int(m_peer.userId)},
                               {"trust_signature", m_me.sign(Signatures::fromHex(m_me.signingKey))}});
        QVERIFY(m_peerUser->isTrusted());
    }

    void chatStatusTable_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("dialogue");
        QTest::addColumn<int>("group");
        QTest::newRow("outgoing") << "outgoing_request" << false << 4 << 3;
        QTest::newRow("outgoing removed") << "outgoing_request" << true << 1 << 0;
        QTest::newRow("incoming") << "incoming_request" << false << 5 << 3;
        QTest::newRow("incoming removed") << "incoming_request" << true << 5 << 0;
        QTest::newRow("active") << "active" << false << 3 << 3;
        QTest::newRow("active removed") << "active" << true << 0 << 0;
        QTest::newRow("unknown") << "whatever" << true << 3 << 0;
    }
    void chatStatusTable()
    {
        QFETCH(QString, status);
        QFETCH(bool, removed);
        QFETCH(int, dialogue);
        QFETCH(int, group);
        QCOMPARE(int(MessagingService::chatStatus(status, removed, false)), dialogue);
        QCOMPARE(int(MessagingService::chatStatus(status, removed, true)), group);
    }

    void contactListBuildsTheModel()
    {
        const TestAccount stranger = TestAccount::make(3000, 9);
        m_store->contacts().saveKeyHashes({{m_peer.userId, "h1"}, {4444, "h2"}});
        m_service->getContactList();
        const QJsonObject request = sent("get_contacts").value(0);
        QCOMPARE(request["devices_hashes"].toObject().keys(), (QStringList{"2000", "4444"}));
        QJsonObject badKey = stranger.record();
        badKey["public_key_signatures"] = QJsonObject{{"9", m_peer.pemSignature}};
        const QJsonObject reply{
            {"chat_participants", QJsonObject{{"2000", m_peer.record()}, {"3000", badKey},
                                              {"1000", m_me.record()}}},
            {"contacts", QJsonObject{{"500", QJsonObject{{"status", "active"},
                                                         {"chat_participant_ids", QJsonArray{2000}}}},
                                     {"501", QJsonObject{{"status", "incoming_request"},
                                                         {"chat_participant_ids", QJsonArray{3000, 77}}}}}}};
        QSignalSpy list(&m_service->contacts(), &ContactSync::contatListRecived);
        QList<int> rowsSeen; // a known chat redraws from the stored list
        connect(m_chat.data(), &Chat::dataUpdated, this, [&] { rowsSeen << m_store->count("chats"); });
        m_callbacks.last()(reply);
        disconnect(m_chat.data(), nullptr, this, nullptr);
        QVERIFY(!rowsSeen.isEmpty());
        QCOMPARE(rowsSeen.first(), 2);
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.first().first().value<QList<QSharedPointer<Chat>>>().size(), 2);
        QVERIFY(!m_store->contacts().keyHashes().contains(4444));
        QCOMPARE(m_service->chat(500), m_chat);   // reused
        const QSharedPointer<Chat> second = m_service->chat(501);
        QVERIFY(second);
        QCOMPARE(second->getStatus(), ChatStatus::RequestReceived);
        QCOMPARE(second->getParticipants().keys(), QList<quint32>{3000});
        QVERIFY(m_service->user(3000)->getKeys().isEmpty());   // its key's signature is not its own
        QVERIFY(!m_service->user(1000));                        // the own account is never registered
        QCOMPARE(User::getMyKeys().keys(), QList<quint32>{10});
        QCOMPARE(m_store->count("chats"), 2);
    }
};

VARNO_REGISTER_TEST(TestMessagingService)
#include "tst_messagingservice.moc"
