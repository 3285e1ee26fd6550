/*
 * Feeds JSON texts to the scanner in pieces of different sizes and checks the summary it gives,
 * itself a JSON object, against expected values. The tables hold the texts; the test functions run
 * each text once per piece size, so a result that depends on where a piece ends shows up as a
 * failure. A wanted key that is missing, malformed or ambiguous is expected to read as zero or an
 * empty text, not as a guess. The last two tests keep the scanner itself, to ask for the summary
 * of an unfinished message and to pass its item limit.
 */
#include "tests/support/TestRegistry.h"
#include "transport/OversizeScanner.h"
#include "tests/transport/WebSocketTestClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// What a message too large to keep is learned to be from its own bytes,
// read piece by piece: the request it answers, the push it is, the ids and
// sizes of the items of its arrays; nothing taken from inside texts or from
// deeper objects, whatever the pieces' borders.
class TestOversizeScanner : public QObject
{
    Q_OBJECT

private:
    // JSON written with single quotes, for legibility here.
    static QByteArray json(const char* text) { return QByteArray(text).replace('\'', '"'); }

    // Runs a whole text through a new scanner, at most piece bytes at a time; the last piece is
    // what remains, so 10 bytes in pieces of 3 go in as 3, 3, 3 and 1. A summary that is not JSON
    // comes back as an empty object, which the comparison of its byte count then catches.
    static QJsonObject scan(const QByteArray& text, int piece)
    {
        OversizeScanner scanner(protocolOversizeKeys());
        for (int at = 0; at < text.size(); at += piece)
            scanner.feed(text.constData() + at, std::size_t(std::min(piece, text.size() - at)));
        return QJsonDocument::fromJson(scanner.summary()).object();
    }

    // Flattens the item list to one text of array:id:bytes entries, so that a table row can state
    // it in one column and a failure prints it whole. An item without an id shows as 0, since a
    // missing JSON value converts to that.
    static QString items(const QJsonObject& summary)
    {
        QStringList out;
        for (const QJsonValue& item : summary["items"].toArray())
            out << QStringLiteral("%1:%2:%3").arg(item["in"].toString()).arg(item["id"].toVariant().toLongLong())
                       .arg(item["bytes"].toVariant().toLongLong());
        return out.join(QLatin1Char(' '));
    }

private slots:
    void learnsWhatAMessageWas_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<qint64>("requestId");
        QTest::addColumn<QString>("event");
        QTest::addColumn<qint64>("chatId");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("items");

        // An item's size runs from its opening to its closing brace, blanks included: the first
        // one, with three blanks inside, takes 23 bytes, the second, without any, 19. The commas
        // between items belong to neither.
        QTest::newRow("a page of events")
            << json("{'events': [{'id': 7, 'text': 'ab'}, {'id':9,'text':'c'}], 'request_id': 12}")
            << true << qint64(12) << "" << qint64(0) << qint64(0) << "events:7:23 events:9:19";
        QTest::newRow("a history page: two arrays, keys as an object")
            << json("{'request_id':3,'keys':{'1':'k'},'messages':[{'id':5}],'chat_events':[{'id':6}]}")
            << true << qint64(3) << "" << qint64(0) << qint64(0) << "messages:5:8 chat_events:6:8";
        QTest::newRow("a pushed message")
            << json("{'event':'message_sent','chat_id':4,'id':99,'text':'long'}")
            << true << qint64(0) << "message_sent" << qint64(4) << qint64(99) << "";
        // The item's own id comes last, after a quoted look-alike and the id 8 of a nested object,
        // so taking the first match would give 5 or 8 instead of 6. The braces inside the text
        // must not end the item either: its 49 bytes include them and the nested object.
        QTest::newRow("look-alikes inside texts and deeper objects")
            << json("{'events':[{'text':'\\'id\\': 5, }{[','reply':{'id':8},'id':6}],"
                    "'x':{'request_id':1},'note':'\\'request_id\\':2'}")
            << true << qint64(0) << "" << qint64(0) << qint64(0) << "events:6:49";
        QTest::newRow("ids that are no whole numbers")
            << json("{'request_id':-4,'events':[{'id':1.5},{'id':'3'},{'id':123456789012345678901234}]}")
            << true << qint64(0) << "" << qint64(0) << qint64(0) << "events:0:10 events:0:10 events:0:31";
        // 9007199254740991 is 2^53 - 1, the largest whole number up to which a double, as JSON
        // readers commonly use, keeps each integer apart. One more already reads as 0, and so does
        // 2^64 - 1, which would still fit an unsigned 64-bit integer.
        QTest::newRow("the largest id named, and none past it")
            << json("{'request_id':9007199254740991,'chat_id':9007199254740992,'id':18446744073709551615,"
                    "'events':[{'id':9007199254740992}]}")
            << true << qint64(9007199254740991) << "" << qint64(0) << qint64(0) << "events:0:23";
        QTest::newRow("keys and texts with escapes match nothing")
            << json("{'\\request_id':5,'\\u0069d':6,'event':'message\\u005fsent','events':[{'\\u0069d':2}]}")
            << true << qint64(0) << "" << qint64(0) << qint64(0) << "events:0:13";
        // Two different values leave no way to tell which one holds, so request_id and event are
        // dropped. chat_id is repeated with the same value and is kept as 3.
        QTest::newRow("a key met twice with two values")
            << json("{'request_id':5,'event':'a','chat_id':3,'request_id':6,'event':'b','chat_id':3}")
            << true << qint64(0) << "" << qint64(3) << qint64(0) << "";
        QTest::newRow("not JSON") << QByteArray("0:xxxxxxxx") << false << qint64(0) << "" << qint64(0) << qint64(0)
                                  << "";
        // What was read before the text broke off is still reported: the request id and the one
        // item whose closing brace arrived, with its 8 bytes.
        QTest::newRow("cut short") << json("{'request_id':5,'events':[{'id':1}") << false << qint64(5)
                                   << "" << qint64(0) << qint64(0) << "events:1:8";
        QTest::newRow("two objects") << json("{'request_id':5}{'request_id':6}") << false << qint64(5)
                                     << "" << qint64(0) << qint64(0) << "";
    }

    void learnsWhatAMessageWas()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, wellFormed);
        QFETCH(qint64, requestId);
        QFETCH(QString, event);
        QFETCH(qint64, chatId);
        QFETCH(qint64, id);
        QFETCH(QString, items);
        // Pieces of one byte put a border at each possible place, inside keys, escapes and numbers
        // alike; pieces of three shift the borders, and the last round feeds the text at once.
        for (int piece : {1, 3, text.size()}) {
            const QJsonObject summary = scan(text, piece);
            QCOMPARE(summary["bytes"].toVariant().toLongLong(), qint64(text.size()));
            QCOMPARE(summary["well_formed"].toBool(), wellFormed);
            QCOMPARE(summary["request_id"].toVariant().toLongLong(), requestId);
            QCOMPARE(summary["event"].toString(), event);
            QCOMPARE(summary["chat_id"].toVariant().toLongLong(), chatId);
            QCOMPARE(summary["id"].toVariant().toLongLong(), id);
            QCOMPARE(TestOversizeScanner::items(summary), items);
        }
    }

    // The sender of a pushed message and of each message of a page, from
    // their own objects only.
    void learnsTheSenders()
    {
        const QByteArray push = json("{'event':'message_sent','text':'\\'from_id\\':3','from_id':42,'id':9}");
        const QByteArray page = json("{'messages':[{'id':5,'from_id':7,'text':'x'},{'from_id':'8','id':6},"
                                     "{'id':7,'key':{'from_id':9}}],'request_id':2}");
        for (int piece : {1, 3, 1000}) {
            QCOMPARE(scan(push, piece)["from_id"].toVariant().toLongLong(), qint64(42));
            const QJsonObject summary = scan(page, piece);
            // The page's senders belong to its items, so none may appear as the sender of the
            // message itself.
            QVERIFY(!summary.contains("from_id"));
            QStringList senders;
            for (const QJsonValue& item : summary["items"].toArray())
                senders << QString::number(item["from_id"].toVariant().toLongLong());
            // The second sender is a text and not a number, the third sits in a nested object;
            // both read as 0, while the items themselves stay in the list in their order.
            QCOMPARE(senders, (QStringList{"7", "0", "0"}));
        }
    }

    // Only one JSON object, as JSON's grammar writes it, is called well-formed.
    void callsOnlyJsonWellFormed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("numbers, words, arrays, objects") << json("{'a':-0.5e+3,'b':[true,false,null,0],'c':{}}") << true;
        QTest::newRow("an empty object with spaces") << json(" { } ") << true;
        QTest::newRow("escapes") << json("{'a':'\\u00e9\\n\\''}") << true;
        QTest::newRow("no colon") << json("{'a' 1}") << false;
        QTest::newRow("a number as a key") << json("{1:2}") << false;
        QTest::newRow("a comma before the end") << json("{'a':1,}") << false;
        QTest::newRow("a comma before the end of an array") << json("{'a':[1,]}") << false;
        QTest::newRow("no comma") << json("{'a':1 'b':2}") << false;
        QTest::newRow("a word cut short") << json("{'a':tru}") << false;
        QTest::newRow("a leading zero") << json("{'a':01}") << false;
        QTest::newRow("a number without digits") << json("{'a':-}") << false;
        QTest::newRow("a fraction without digits") << json("{'a':1.}") << false;
        QTest::newRow("an exponent without digits") << json("{'a':1e}") << false;
        QTest::newRow("an unknown escape") << json("{'a':'\\x'}") << false;
        QTest::newRow("a short unicode escape") << json("{'a':'\\u12'}") << false;
        // The C++ compiler turns this \t into a real tab byte, and JSON allows control characters
        // inside a text only as escapes.
        QTest::newRow("a tab inside a text") << json("{'a':'tab\there'}") << false;
        QTest::newRow("something after the object") << json("{'a':1}x") << false;
        // This is valid JSON, but only an object at the top counts as a message here.
        QTest::newRow("an array at the top") << json("['request_id']") << false;
        QTest::newRow("a value with no key") << json("{'a':1,2}") << false;
    }

    void callsOnlyJsonWellFormed()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, wellFormed);
        for (int piece : {1, text.size()})
            QCOMPARE(scan(text, piece)["well_formed"].toBool(), wellFormed);
    }

    // A message read no further at the connection's limit names what it
    // read whole and the item it was reading then, with its id and sender.
    void aMessageCutShortNamesTheItemBeingRead()
    {
        const QByteArray text =
            json("{'keys':{'1':'k'},'messages':[{'id':3,'text':'abc'},{'id':4,'from_id':9,'text':'abcdef");
        OversizeScanner scanner(protocolOversizeKeys());
        scanner.feed(text.constData(), std::size_t(text.size()));
        const QJsonObject summary = QJsonDocument::fromJson(scanner.summary(true)).object();
        QVERIFY(summary["cut_short"].toBool());
        QVERIFY(!summary["well_formed"].toBool());
        // The finished item is listed with its 21 bytes; the one still open must not be among the
        // items, where its size would look final.
        QCOMPARE(items(summary), QStringLiteral("messages:3:21"));
        const QJsonObject open = summary["open_item"].toObject();
        QCOMPARE(open["in"].toString(), QStringLiteral("messages"));
        QCOMPARE(open["id"].toVariant().toLongLong(), qint64(4));
        QCOMPARE(open["from_id"].toVariant().toLongLong(), qint64(9));
        // The open item's size counts from its opening brace, the last one in the text, to the end
        // of what was fed: 34 bytes here.
        QCOMPARE(open["bytes"].toVariant().toLongLong(), qint64(text.size() - text.lastIndexOf('{')));
        // The open item is named only when the summary is asked for as cut short; having asked
        // once does not change later summaries.
        QVERIFY(!QJsonDocument::fromJson(scanner.summary()).object().contains("open_item"));
    }

    // However many items a message holds, only kMaxItems are remembered, and
    // the summary says that the list is not whole.
    void remembersABoundedNumberOfItems()
    {
        OversizeScanner scanner(protocolOversizeKeys());
        scanner.feed("{\"events\":[", 11);
        const QByteArray item("{\"id\":1},");
        for (std::size_t i = 0; i < OversizeScanner::kMaxItems + 10; ++i)
            scanner.feed(item.constData(), std::size_t(item.size()));
        // The closing item has no comma behind it, which keeps the text valid JSON. In all, 11
        // items more than the limit go in, and the grammar is still followed to the end after the
        // list is full.
        scanner.feed("{\"id\":2}]}", 10);
        QCOMPARE(scanner.items().size(), OversizeScanner::kMaxItems);
        QVERIFY(!scanner.itemsComplete());
        QVERIFY(scanner.wellFormed());
    }
};

VARNO_REGISTER_TEST(TestOversizeScanner)
#include "tst_oversizescanner.moc"
