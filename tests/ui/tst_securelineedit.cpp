/*
 * Checks a password field that keeps the real text as bytes of its own and shows random-looking
 * fillers instead. Most cases are rows of a table: a list of short steps is played on a fresh
 * field by runStep(), then the stored bytes and the cursor are compared. The other tests cover the
 * visible text, the context menu, the middle button, an empty field, keys passed to the parent and
 * the prompt dialog. Bytes are read with getSecureText(), which hands the caller a buffer to wipe
 * and free.
 */
#include "ui/dialogs/SecureInputDialog.h"
#include "ui/dialogs/SecureLineEdit.h"

#include "tests/support/TestRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QtTest>

#include <sodium.h>

namespace {

// The secret as bytes; the buffer is wiped and freed here.
QByteArray secretOf(SecureLineEdit& edit)
{
    // The return value is the number of bytes, and the buffer comes from new[]. With 0 the pointer
    // is null and there is nothing to free. The copy is made with an explicit length, so it needs
    // no closing zero byte.
    char* buffer = nullptr;
    const int n = edit.getSecureText(&buffer);
    if (n == 0)
        return QByteArray();
    QByteArray copy(buffer, n);
    sodium_memzero(buffer, std::size_t(n));
    delete[] buffer;
    return copy;
}

// The event goes straight to the field and is handled before the call returns, so the field needs
// neither focus nor a shown window.
void sendKey(SecureLineEdit& edit, Qt::Key key, const QString& text = QString(),
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&edit, &event);
}

// The alphabet of the fillers. An empty text matches too, so the check also holds for an empty
// field.
const QRegularExpression kFillerOnly(QStringLiteral("^[a-z0-9]*$"));

// Runs one step of the small script language of the key-sequence table:
//   "t:<text>"  types each character as a key press (surrogate pairs as one key)
//   "p:<text>"  pastes through the clipboard with Control+V
//   "P:<text>"  pastes through the context menu's Paste entry
//   "i:<text>"  commits text through the input method
//   "d:<text>"  drops text onto the field
//   "s:<start>,<length>"  selects, "max:<n>" sets the size limit, "digits" adds a digits-only validator
//   "ctrl:<letter>", "ctrlalt:<letter>", "shiftins", and key names: Left Right Home End Backspace Delete
void runStep(SecureLineEdit& edit, const QString& step)
{
    // Everything after the first colon, so "t:a:b" types "a:b". A step without a colon gives an
    // empty string.
    const QString arg = step.section(QLatin1Char(':'), 1);
    if (step.startsWith(QLatin1String("t:"))) {
        for (uint cp : arg.toUcs4())
            sendKey(edit, Qt::Key_unknown, QString::fromUcs4(&cp, 1));
    } else if (step.startsWith(QLatin1String("p:"))) {
        QApplication::clipboard()->setText(arg);
        // A real Control+V carries this control character as its text, so the step also covers
        // that the character itself is not stored.
        sendKey(edit, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
    } else if (step.startsWith(QLatin1String("P:"))) {
        QApplication::clipboard()->setText(arg);
        // The caller owns the menu. Triggering its first entry, which is Paste, does the work
        // without the menu being shown.
        std::unique_ptr<QMenu> menu(edit.createSecureContextMenu());
        menu->actions().at(0)->trigger();
    } else if (step == QLatin1String("shiftins")) {
        // Pastes what an earlier step has left on the clipboard, so the script has to fill it
        // first.
        sendKey(edit, Qt::Key_Insert, QString(), Qt::ShiftModifier);
    } else if (step.startsWith(QLatin1String("i:"))) {
        QInputMethodEvent event;
        event.setCommitString(arg);
        QApplication::sendEvent(&edit, &event);
    } else if (step.startsWith(QLatin1String("d:"))) {
        // The events only point to this object, so it has to live until the drop has been handled.
        // The drag enters before it drops, as a real one does.
        QMimeData data;
        data.setText(arg);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &drop);
    } else if (step.startsWith(QLatin1String("s:"))) {
        edit.setSelection(arg.section(',', 0, 0).toInt(), arg.section(',', 1, 1).toInt());
    } else if (step.startsWith(QLatin1String("max:"))) {
        edit.setMaxSize(arg.toUInt());
    } else if (step == QLatin1String("digits")) {
        // setValidator() does not take ownership; the field is made the parent so that the
        // validator is deleted with it.
        edit.setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]*")), &edit));
    } else if (step.startsWith(QLatin1String("ctrl:")) || step.startsWith(QLatin1String("ctrlalt:"))) {
        const Qt::KeyboardModifiers mods = step.startsWith(QLatin1String("ctrlalt:"))
            ? Qt::ControlModifier | Qt::AltModifier : Qt::ControlModifier;
        // Letter keys have consecutive codes: "z" becomes 'Z', 25 places after 'A', which gives
        // Qt::Key_Z. The letter is also sent as the event's text, so a field that looked at the
        // text alone would insert it.
        sendKey(edit, Qt::Key(Qt::Key_A + (arg.at(0).toUpper().unicode() - 'A')), arg, mods);
    } else {
        static const QHash<QString, Qt::Key> keys = {
            {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}, {"Home", Qt::Key_Home},
            {"End", Qt::Key_End}, {"Backspace", Qt::Key_Backspace}, {"Delete", Qt::Key_Delete}};
        // A misspelt step fails the test instead of sending a key with no meaning. The macro
        // returns from this function only, so the caller still plays the remaining steps.
        QVERIFY2(keys.contains(step), qPrintable(step));
        // Backspace and Delete carry control characters as their text, as they do from a keyboard,
        // so the field must act on the key and not store the text.
        sendKey(edit, keys.value(step),
                step == QLatin1String("Backspace") ? QStringLiteral("\b")
                : step == QLatin1String("Delete") ? QStringLiteral("\x7f") : QString());
    }
}

} // namespace

class TestSecureLineEdit : public QObject
{
    Q_OBJECT
private slots:
    void keySequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("secret");
        // The cursor counts characters and not bytes: an emoji of 4 bytes moves it by 1.
        QTest::addColumn<int>("cursor");

        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QByteArray emojiBytes("\xF0\x9F\x98\x80");
        QTest::newRow("typing") << QStringList{"t:abc"} << QByteArray("abc") << 3;
        QTest::newRow("Left then Backspace") << QStringList{"t:abc", "Left", "Backspace"} << QByteArray("ac") << 1;
        QTest::newRow("Delete in the middle") << QStringList{"t:abc", "Home", "Right", "Delete"}
                                              << QByteArray("ac") << 1;
        // The selection starts at 1 and is 1 long, so it covers "b"; x takes its place and the
        // cursor ends up behind it.
        QTest::newRow("selection replaced by a key") << QStringList{"t:abc", "s:1,1", "t:x"}
                                                     << QByteArray("axc") << 2;
        QTest::newRow("selection removed by Backspace") << QStringList{"t:abcd", "s:1,2", "Backspace"}
                                                        << QByteArray("ad") << 1;
        QTest::newRow("Control+A then Delete") << QStringList{"t:abc", "ctrl:a", "Delete"} << QByteArray() << 0;
        QTest::newRow("Delete at the end") << QStringList{"t:abc", "Delete"} << QByteArray("abc") << 3;
        QTest::newRow("Backspace at the start") << QStringList{"t:abc", "Home", "Backspace"}
                                                << QByteArray("abc") << 0;
        QTest::newRow("Left at the start") << QStringList{"t:abc", "Home", "Left"} << QByteArray("abc") << 0;
        QTest::newRow("Backspace on empty") << QStringList{"Backspace"} << QByteArray() << 0;
        QTest::newRow("maximum size refuses a key") << QStringList{"max:4", "t:abcde"} << QByteArray("abcd") << 4;
        // What counts is the size after the selection is gone: 4 - 1 + 2 = 5 is over the limit of
        // 4, so nothing changes and the selected "a" stays. In the next row 4 - 2 + 2 = 4 just
        // fits.
        QTest::newRow("maximum size refuses a longer paste over a selection")
            << QStringList{"max:4", "t:abcd", "s:0,1", "p:xy"} << QByteArray("abcd") << 1;
        QTest::newRow("paste over a selection of equal length")
            << QStringList{"max:4", "t:abcd", "s:0,2", "p:xy"} << QByteArray("xycd") << 2;
        // A paste that is too long is not shortened to fit: nothing at all is stored.
        QTest::newRow("long paste refused whole") << QStringList{"max:4", "p:abcde"} << QByteArray() << 0;
        QTest::newRow("paste at the cursor") << QStringList{"t:ad", "Left", "p:bc"} << QByteArray("abcd") << 3;
        // The first step puts "q" on the clipboard and Backspace empties the field, so the final
        // "q" can only come from Shift+Insert.
        QTest::newRow("Shift+Insert pastes") << QStringList{"p:q", "Backspace", "shiftins"} << QByteArray("q") << 1;
        QTest::newRow("digits validator refuses a letter") << QStringList{"digits", "t:1a2"} << QByteArray("12") << 2;
        QTest::newRow("pasted letter passes the validator") << QStringList{"digits", "p:a"} << QByteArray("a") << 1;
        QTest::newRow("dropped letter passes the validator") << QStringList{"digits", "d:b"} << QByteArray("b") << 1;
        QTest::newRow("Control with a printable key inserts nothing") << QStringList{"ctrlalt:x", "ctrl:z"}
                                                                      << QByteArray() << 0;
        QTest::newRow("e acute is 2 bytes") << QStringList{QString::fromUtf8("t:\xC3\xA9")}
                                            << QByteArray("\xC3\xA9") << 1;
        QTest::newRow("emoji typed is 4 bytes") << QStringList{"t:" + emoji} << emojiBytes << 1;
        QTest::newRow("emoji pasted equals emoji typed") << QStringList{"p:" + emoji} << emojiBytes << 1;
        // Left moves over "b", and Backspace then removes all 4 bytes of the emoji in one go. A
        // field that stepped by byte would leave a broken sequence behind.
        QTest::newRow("emoji removed whole by Backspace") << QStringList{"t:a" + emoji + "b", "Left", "Backspace"}
                                                          << QByteArray("ab") << 1;
        QTest::newRow("input method commit") << QStringList{"t:a", QString::fromUtf8("i:\xC3\xBC")}
                                             << QByteArray("a\xC3\xBC") << 2;
        QTest::newRow("input method commit obeys the size limit") << QStringList{"max:1", "t:a", "i:b"}
                                                                  << QByteArray("a") << 1;
        QTest::newRow("context menu paste") << QStringList{"t:ab", "P:" + emoji} << QByteArray("ab") + emojiBytes << 3;
    }

    void keySequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, secret);
        QFETCH(int, cursor);
        SecureLineEdit edit;
        // The steps build on one another in a single field, so their order within a row matters.
        for (const QString& step : steps)
            runStep(edit, step);
        QCOMPARE(secretOf(edit), secret);
        QCOMPARE(edit.cursorPosition(), cursor);
        // One filler per stored character, never a typed one.
        QCOMPARE(edit.text().length(), QString::fromUtf8(secret).toUcs4().size());
        QVERIFY(kFillerOnly.match(edit.text()).hasMatch());
        QCOMPARE(edit.echoMode(), QLineEdit::Password);
    }

    void visibleTextNeverHoldsATypedCharacter()
    {
        // None of these characters is in the filler alphabet, so any of them
        // in the visible text would be a leak.
        const QString typed = QString::fromUtf8("PASSWORD!#%&\xC3\xA9\xF0\x9F\x98\x80\xC3\x84Z");
        SecureLineEdit edit;
        const auto check = [&](const QString& shown) {
            for (uint cp : typed.toUcs4())
                QVERIFY2(!shown.contains(QString::fromUcs4(&cp, 1)), qPrintable(shown));
        };
        for (uint cp : typed.toUcs4()) {
            // One character at a time, with the checks after each, so that a character shown only
            // until the next key would be noticed as well.
            runStep(edit, QStringLiteral("t:") + QString::fromUcs4(&cp, 1));
            QVERIFY(kFillerOnly.match(edit.text()).hasMatch());
            // A pre-edit string from an input method is not put on screen either.
            QInputMethodEvent preedit(QStringLiteral("Q"), {});
            QApplication::sendEvent(&edit, &preedit);
            check(edit.text());
            // text() is the content of the widget and displayText() what it paints under its echo
            // mode; a typed character may be in neither.
            check(edit.displayText());
        }
        // Three ways in, by key, menu and input method, each add 3 characters. That is the 9 added
        // to the length below, and the secret ends in XYZ three times.
        runStep(edit, QStringLiteral("p:XYZ"));
        runStep(edit, QStringLiteral("P:XYZ"));
        runStep(edit, QStringLiteral("i:XYZ"));
        QVERIFY(kFillerOnly.match(edit.text()).hasMatch());
        QCOMPARE(edit.text().length(), typed.toUcs4().size() + 9);
        QCOMPARE(secretOf(edit), typed.toUtf8() + "XYZXYZXYZ");
    }

    void contextMenuOffersOnlySecureEntries()
    {
        SecureLineEdit edit;
        QApplication::clipboard()->setText(QStringLiteral("zz"));
        std::unique_ptr<QMenu> menu(edit.createSecureContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        // The empty string is the separator. The tests that trigger an entry go by this order: 0
        // is Paste and 1 is Clear.
        QCOMPARE(texts, (QStringList{"Paste", "Clear", "", "Select All"}));
        QVERIFY(menu->actions().at(0)->isEnabled());
        QVERIFY(!menu->actions().at(1)->isEnabled()); // nothing to clear yet
        runStep(edit, QStringLiteral("t:abc"));
        // The menu is built anew after typing, because the first was made for an empty field and
        // has Clear disabled.
        std::unique_ptr<QMenu> second(edit.createSecureContextMenu());
        second->actions().at(1)->trigger();
        QCOMPARE(secretOf(edit), QByteArray());
        QVERIFY(edit.text().isEmpty());
    }

    void middleClickPastesSecurelyOrNothing()
    {
        SecureLineEdit edit;
        edit.resize(200, 30);
        runStep(edit, QStringLiteral("t:ab"));
        QClipboard* clipboard = QApplication::clipboard();
        // Only some platforms, X11 among them, have a selection clipboard. Elsewhere the middle
        // button must leave the field as it was.
        const bool selection = clipboard->supportsSelection();
        if (selection)
            clipboard->setText(QStringLiteral("SEL"), QClipboard::Selection);
        // The click lies well to the right of the two characters, so the cursor goes to the end
        // and the result is "abSEL".
        QTest::mouseClick(&edit, Qt::MiddleButton, Qt::NoModifier, QPoint(150, 15));
        QCOMPARE(secretOf(edit), selection ? QByteArray("abSEL") : QByteArray("ab"));
        QVERIFY(kFillerOnly.match(edit.text()).hasMatch());
        QCOMPARE(edit.text().length(), selection ? 5 : 2);
    }

    void emptyAndClearedFieldsHandOutNothing()
    {
        SecureLineEdit edit;
        // Starting from a pointer that is not null shows that the call itself sets it to null when
        // the field is empty.
        char* out = reinterpret_cast<char*>(&edit); // any non-null value
        QCOMPARE(edit.getSecureText(&out), 0);
        QCOMPARE(out, static_cast<char*>(nullptr));
        runStep(edit, QStringLiteral("t:secret"));
        QCOMPARE(secretOf(edit), QByteArray("secret")); // reading keeps the content
        edit.secureClear();
        QVERIFY(edit.text().isEmpty());
        QCOMPARE(edit.getSecureText(&out), 0);
    }

    void enterReachesTheParent()
    {
        // A key event that a widget leaves unaccepted goes on to its parent, and this parent
        // records what arrives.
        struct Parent : QWidget
        {
            QList<int> keys;
            void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
        } parent;
        // The parent owns the field and deletes it when it goes out of scope.
        auto* edit = new SecureLineEdit(&parent);
        sendKey(*edit, Qt::Key_A, QStringLiteral("a"));
        sendKey(*edit, Qt::Key_Return, QStringLiteral("\r"));
        // Both keys get through: the letter is stored in the field and still passed on, while
        // Return is passed on without adding its "\r" to the secret.
        QCOMPARE(parent.keys, (QList<int>{Qt::Key_A, Qt::Key_Return}));
        QCOMPARE(secretOf(*edit), QByteArray("a"));
    }

    void promptDialogWrapsTheField()
    {
        SecureInputDialog dialog;
        dialog.setTexts(QStringLiteral("Confirm"), QStringLiteral("Enter your password"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Confirm"));
        QVERIFY(dialog.findChild<QLabel*>()->text() == QStringLiteral("Enter your password"));
        runStep(*dialog.entry(), QStringLiteral("t:pw"));
        char* out = nullptr;
        // The dialog hands the field's buffer on under the same terms, so the test wipes and frees
        // it here as secretOf() does.
        const int n = dialog.getSecureText(&out);
        QCOMPARE(QByteArray(out, n), QByteArray("pw"));
        sodium_memzero(out, std::size_t(n));
        delete[] out;
    }
};

VARNO_REGISTER_TEST(TestSecureLineEdit)
#include "tst_securelineedit.moc"
