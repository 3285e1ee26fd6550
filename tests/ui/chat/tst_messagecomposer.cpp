/*
 * Drives a MessageComposer through key presses, quotes, edits, stickers and restored drafts, and
 * checks the results in the CustomTextEdit it works on. Each test function runs between init,
 * which builds a new box, composer and chat with Ann, and cleanup, so no text, lock or open edit
 * carries over. Table-driven tests pair a _data function with a function of the same name that
 * reads the columns back by name with QFETCH. Scripts meant for the chat page are caught with a
 * signal spy, so no page is needed.
 */
#include "model/FileDescription.h"
#include "model/User.h"
#include "tests/support/TestRegistry.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/MessageComposer.h"

#include <QKeyEvent>
#include <QtTest>

namespace {

constexpr quint32 kMe = 500;
constexpr quint32 kAnn = 7;

enum Kind { Text, File, System };

// The date is fixed at 5 March 2019, 09:07, which is why the expected quotes start with "(05-03-19
// 09:07)". For the File kind the text argument is ignored and a description of report.pdf is
// stored instead.
QSharedPointer<Message> message(quint64 id, quint32 from, Kind kind, const QByteArray& text = "hello")
{
    auto m = QSharedPointer<Message>::create(id);
    m->setFromId(from);
    m->setText(kind == File ? FileDescription::build(QStringLiteral("f1"), QStringLiteral("report.pdf"), 10,
                                                     QByteArray(32, 'k'), QByteArray(16, 'i'))
                            : text);
    m->setSystem(kind == System);
    m->setDate(QDateTime(QDate(2019, 3, 5), QTime(9, 7)));
    return m;
}

QKeyEvent key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyEvent(QEvent::KeyPress, code, modifiers);
}

} // namespace

// QVariant needs this for the Kind column in quotes_data. The macro must stand outside the
// anonymous namespace and ahead of the first use of the type in a test column.
Q_DECLARE_METATYPE(Kind)

// The keys of a conversation's input box, editing and quoting.
class TestMessageComposer : public QObject
{
    Q_OBJECT
    std::unique_ptr<CustomTextEdit> m_input;
    // Works on a raw pointer to m_input, so it must go before the box does: cleanup resets it
    // first, and the declaration order gives the same result on destruction.
    std::unique_ptr<MessageComposer> m_composer;
    QSharedPointer<Chat> m_chat;

private slots:
    void initTestCase() { User::setMyId(kMe); }

    void init()
    {
        m_input = std::make_unique<CustomTextEdit>();
        m_composer = std::make_unique<MessageComposer>(m_input.get());
        auto ann = QSharedPointer<User>::create();
        ann->setId(kAnn);
        ann->setLogin(QStringLiteral("Ann"));
        m_chat = QSharedPointer<Chat>::create(ann);
        m_composer->setChat(m_chat);
    }

    void cleanup()
    {
        m_composer.reset();
        m_input.reset();
    }

    void lineBreaks_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("shift") << int(Qt::ShiftModifier);
        QTest::newRow("control") << int(Qt::ControlModifier);
    }

    // A line break, also in a locked box; nothing is sent.
    void lineBreaks()
    {
        QFETCH(int, modifiers);
        m_input->setPlainText(QStringLiteral("abc"));
        // The break has to land after "abc": three characters and the newline then put the cursor
        // at 4.
        m_input->moveCursor(QTextCursor::End);
        m_input->lock();
        const QKeyEvent enter = key(Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QVERIFY(m_composer->handleKey(enter, {}));
        QCOMPARE(m_input->toPlainText(), QStringLiteral("abc\n"));
        QCOMPARE(m_input->textCursor().position(), 4);
    }

    void enterWithBlanksOnlyClears()
    {
        m_input->setPlainText(QStringLiteral("   "));
        QVERIFY(m_composer->handleKey(key(Qt::Key_Enter), {}));
        QVERIFY(m_input->toPlainText().isEmpty());
    }

    void enterInALockedBoxKeepsTheText()
    {
        m_input->setPlainText(QStringLiteral("later"));
        m_input->lock();
        // The key counts as handled although the text is left alone: it is neither cleared nor
        // given a line break, unlike Return with Shift or Control.
        QVERIFY(m_composer->handleKey(key(Qt::Key_Return), {}));
        QCOMPARE(m_input->toPlainText(), QStringLiteral("later"));
    }

    // The ids, kinds and mine columns are parallel lists, one entry per message. In the first row
    // all three messages are own, but 12 is a system message and 11 a file, so the edit falls back
    // to 10.
    void upEditsTheNewestOwnText_data()
    {
        QTest::addColumn<QList<quint64>>("ids");
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QList<bool>>("mine");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("edited"); // -1: the key passes on
        QTest::newRow("file and system skipped")
            << QList<quint64>{10, 11, 12} << QList<int>{Text, File, System} << QList<bool>{true, true, true} << ""
            << qint64(10);
        QTest::newRow("other's newer text skipped")
            << QList<quint64>{3, 4} << QList<int>{Text, Text} << QList<bool>{true, false} << "" << qint64(3);
        QTest::newRow("nothing own") << QList<quint64>{3} << QList<int>{Text} << QList<bool>{false} << ""
                                     << qint64(-1);
        QTest::newRow("text in the box") << QList<quint64>{3} << QList<int>{Text} << QList<bool>{true} << "x"
                                         << qint64(-1);
    }

    void upEditsTheNewestOwnText()
    {
        QFETCH(QList<quint64>, ids);
        QFETCH(QList<int>, kinds);
        QFETCH(QList<bool>, mine);
        QFETCH(QString, typed);
        QFETCH(qint64, edited);
        MessageComposer::Shown shown;
        for (int i = 0; i < ids.size(); ++i)
            shown.insert(ids.at(i), message(ids.at(i), mine.at(i) ? kMe : kAnn, Kind(kinds.at(i)), "old text"));
        m_input->setPlainText(typed);
        // The spy must exist before the key press, since page.at(0) is taken as the script which
        // that press emits.
        QSignalSpy page(m_composer.get(), &MessageComposer::pageScript);
        QCOMPARE(m_composer->handleKey(key(Qt::Key_Up), shown), edited >= 0);
        if (edited < 0) {
            QVERIFY(!m_input->isEditing());
            return;
        }
        QCOMPARE(m_input->editingMessage()->getId(), quint64(edited));
        QCOMPARE(m_input->toPlainText(), QStringLiteral("old text"));
        QCOMPARE(page.at(0).at(0).toString(), QStringLiteral("setMessageEditing(%1, true);").arg(edited));

        // Erasing the text ends the edit, on the page too.
        m_input->clear();
        QVERIFY(!m_input->isEditing());
        QCOMPARE(page.last().at(0).toString(), QStringLiteral("setMessageEditing(%1, false);").arg(edited));
    }

    void quotes_data()
    {
        QTest::addColumn<quint32>("from");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("quote");
        QTest::newRow("a file from Ann") << kAnn << File << QByteArray() << "(05-03-19 09:07) Ann:\n>report.pdf\n";
        QTest::newRow("own text") << kMe << Text << QByteArray("mine") << "(05-03-19 09:07) :\n>mine\n";
        QTest::newRow("only the first line marked")
            << kAnn << Text << QByteArray("one\ntwo") << "(05-03-19 09:07) Ann:\n>one\ntwo\n";
        // Chained QString::arg calls would replace a %1 inside text that was already inserted, so
        // this row guards the way the quote is put together.
        QTest::newRow("placeholders stay as typed")
            << kAnn << Text << QByteArray("%1 and %2") << "(05-03-19 09:07) Ann:\n>%1 and %2\n";
        // Id 99 is neither the own id nor Ann's, so the header falls back to "User" and the
        // number.
        QTest::newRow("someone no longer known") << quint32(99) << Text << QByteArray("hi")
                                                 << "(05-03-19 09:07) User 99:\n>hi\n";
    }

    // A quote replaces the box's text and ends an edit.
    void quotes()
    {
        QFETCH(quint32, from);
        QFETCH(Kind, kind);
        QFETCH(QByteArray, text);
        QFETCH(QString, quote);
        // An edit has to be open first, or the later check that quoting ended it would prove
        // nothing.
        m_composer->startEditing(message(1, kMe, Text));
        QVERIFY(m_input->isEditing());
        m_composer->quote(*message(2, from, kind, text));
        QVERIFY(!m_input->isEditing());
        QCOMPARE(m_input->toPlainText(), quote);
    }

    // Had the quote been inserted as HTML, toPlainText would drop the tags and give "hi" for the
    // message. The literal tags in the result show that name and text went in as plain text.
    void aQuotedNameIsNeverMarkup()
    {
        auto eve = QSharedPointer<User>::create();
        eve->setId(kAnn);
        eve->setLogin(QStringLiteral("<i>Eve</i>"));
        m_composer->setChat(QSharedPointer<Chat>::create(eve));
        m_composer->quote(*message(2, kAnn, Text, "<b>hi</b>"));
        QCOMPARE(m_input->toPlainText(), QStringLiteral("(05-03-19 09:07) <i>Eve</i>:\n><b>hi</b>\n"));
    }

    void menuEntries_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<bool>("edits");
        // Editing depends on a server id: message 5 has one and can be edited, while 7 has none
        // set and is refused. Message 6 has one as well, so its refusal comes from being a file.
        QSharedPointer<Message> stored = message(5, kMe, Text);
        stored->setServerId(50);
        QSharedPointer<Message> file = message(6, kMe, File);
        file->setServerId(60);
        QTest::newRow("own text the server has") << QVariant::fromValue(stored) << true;
        QTest::newRow("not yet on the server") << QVariant::fromValue(message(7, kMe, Text)) << false;
        QTest::newRow("a file") << QVariant::fromValue(file) << false;
        QTest::newRow("no message") << QVariant() << false;
        QTest::newRow("something else") << QVariant(42) << false;
    }

    void menuEntries()
    {
        QFETCH(QVariant, data);
        QFETCH(bool, edits);
        m_composer->editFrom(data);
        QCOMPARE(m_input->isEditing(), edits);
        // Overwrites whatever editFrom left, so that the quote check starts from a known text.
        // Without a message in the variant, value() gives a null pointer, and the box must then
        // not start with the quote's date.
        m_input->setPlainText(QStringLiteral("draft"));
        m_composer->quoteFrom(data);
        QCOMPARE(m_input->toPlainText().startsWith(QLatin1String("(05-03-19 09:07)")),
                 data.value<QSharedPointer<Message>>() != nullptr);
        QVERIFY(!m_input->isEditing());
    }

    void stickersAreNotSentFromALockedBoxOrWhenClosed_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("locked");
        QTest::newRow("the picker was closed") << QString() << false;
        QTest::newRow("closed while locked") << QString() << true;
        QTest::newRow("locked") << QStringLiteral("**7-3**") << true;
        // Here the code is set and the box unlocked, so the refusal can come from neither of
        // those.
        QTest::newRow("the chat is not active") << QStringLiteral("**7-3**") << false;
    }

    void stickersAreNotSentFromALockedBoxOrWhenClosed()
    {
        QFETCH(QString, code);
        QFETCH(bool, locked);
        m_input->setPlainText(QStringLiteral("draft"));
        if (locked)
            m_input->lock();
        QVERIFY(!m_composer->sendSticker(code));
        QCOMPARE(m_input->toPlainText(), QStringLiteral("draft"));
    }

    void restoredTextReplacesTheEditedOne()
    {
        // The message's own text is "hello", yet the box ends with "unsent": the edit is open on
        // the message, and the restored text takes the place of its stored one.
        m_composer->restoreText(QStringLiteral("unsent"), message(4, kMe, Text));
        QVERIFY(m_input->isEditing());
        QCOMPARE(m_input->toPlainText(), QStringLiteral("unsent"));
    }
};

VARNO_REGISTER_TEST(TestMessageComposer)
#include "tst_messagecomposer.moc"
