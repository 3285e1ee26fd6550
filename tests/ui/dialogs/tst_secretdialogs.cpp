/*
 * Feeds the password change dialog and the two PIN dialogs through their input fields, presses OK
 * and checks the warning or the secrets handed out. Each data row holds the expected warning, and
 * an empty one means that the dialog must accept exactly once. Secrets come back as raw bytes with
 * a length, which secret() turns into a QByteArray for comparing. The fields are found by type, so
 * their order inside the dialog matters to these tests.
 */
#include "ui/dialogs/AcceptDestructivePinDialog.h"
#include "ui/dialogs/AcceptPinDialog.h"
#include "ui/dialogs/ChangePassowordWidget.h"

#include "core/SecureBuffer.h"
#include "tests/support/BoxAnswer.h"
#include "tests/support/TestRegistry.h"
#include "ui/dialogs/SecureLineEdit.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

// Clicks OK on the dialog; gives back the text of a warning it raised (closed at once).
QString pressOk(QDialog& dialog)
{
    // The click doesn't return while a warning is open, so the answer has to be arranged around
    // it. The tests expect an empty string when no warning came up.
    return BoxAnswer::answer(QMessageBox::Ok, [&dialog] {
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

// What a dialog hands out through one of its getters, the buffer wiped after.
template<typename Getter>
QByteArray secret(Getter getter)
{
    char* bytes = nullptr;
    const int n = getter(&bytes);
    // A zero or negative length becomes 0 before the cast, since -1 as std::size_t would be a huge
    // size.
    const SecureBuffer buffer = SecureBuffer::adopt(bytes, n > 0 ? std::size_t(n) : 0);
    // The QByteArray makes its own copy of the bytes, so the result outlives the buffer, which
    // ends with this function.
    return buffer.isEmpty() ? QByteArray() : QByteArray(buffer.data(), int(buffer.size()));
}

} // namespace

class TestSecretDialogs : public QObject
{
    Q_OBJECT

private slots:
    void passwordChange_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("warning");
        QTest::newRow("both empty") << "old" << "" << "" << "Password cannot be empty";
        QTest::newRow("confirmation missing") << "old" << "n3w-pass" << "" << "Passwords do not match";
        // Only the case of the last letter differs, so the comparison has to be case-sensitive.
        QTest::newRow("different") << "old" << "n3w-pass" << "n3w-pasS" << "Passwords do not match";
        QTest::newRow("old left empty") << "" << "n3w-pass" << "n3w-pass" << "";
        // Cyrillic letters take two bytes each in UTF-8: these 8 characters come out as 14 bytes,
        // so the returned length counts bytes and not characters.
        QTest::newRow("accepted") << "old" << "пароль-2" << "пароль-2" << "";
    }

    void passwordChange()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirm);
        QFETCH(QString, warning);
        ChangePassowordWidget dialog;
        const QList<SecureLineEdit*> fields = dialog.findChildren<SecureLineEdit*>();
        QCOMPARE(fields.size(), 3);
        // The same order as the fields in the dialog: old password, new password, confirmation.
        const QStringList typed{oldPassword, newPassword, confirm};
        for (int i = 0; i < 3; ++i)
            fields[i]->securePaste(typed[i]);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QCOMPARE(pressOk(dialog), warning);
        QCOMPARE(accepted.count(), warning.isEmpty() ? 1 : 0);
        if (warning.isEmpty()) {
            QCOMPARE(secret([&](char** out) { return dialog.getOldSecureText(out); }), oldPassword.toUtf8());
            QCOMPARE(secret([&](char** out) { return dialog.getNewSecureText(out); }), newPassword.toUtf8());
        } else {
            QCOMPARE(fields[2]->text().size(), confirm.size()); // kept for correcting
        }
        dialog.secureClearAll();
        for (SecureLineEdit* field : fields)
            QVERIFY(field->text().isEmpty());
    }

    void pinCodes_data()
    {
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("warning");
        for (bool destructive : {false, true}) {
            const QString prefix = destructive ? QStringLiteral("Destructive PIN code") : QStringLiteral("PIN code");
            const char* kind = destructive ? "destructive" : "regular";
            QTest::addRow("%s too short", kind) << destructive << "12" << "12" << prefix + " must be 4 digits long";
            QTest::addRow("%s different", kind) << destructive << "1234" << "1235"
                                                << (destructive ? "Destructive PIN codes do not match"
                                                                : "PIN codes do not match");
            // With a full first PIN, a short confirmation is reported as a mismatch and not as a
            // wrong length.
            QTest::addRow("%s confirmation short", kind) << destructive << "1234" << "123"
                                                         << (destructive ? "Destructive PIN codes do not match"
                                                                         : "PIN codes do not match");
            // The leading zero has to survive, so the PIN must be handled as text and not as a
            // number.
            QTest::addRow("%s accepted", kind) << destructive << "0451" << "0451" << "";
        }
    }

    void pinCodes()
    {
        QFETCH(bool, destructive);
        QFETCH(QString, first);
        QFETCH(QString, confirm);
        QFETCH(QString, warning);
        std::unique_ptr<PinCodeDialog> dialog(destructive ? static_cast<PinCodeDialog*>(new AcceptDestructivePinDialog)
                                                          : static_cast<PinCodeDialog*>(new AcceptPinDialog));
        const QList<SecureLineEdit*> fields = dialog->findChildren<SecureLineEdit*>();
        QCOMPARE(fields.size(), 3);
        QTest::keyClicks(fields[0], first + QStringLiteral("9x")); // no fifth digit, no letter
        QTest::keyClicks(fields[1], confirm);
        // With "12" the typed "129x" leaves "129", 3 characters; with "1234" the 9 no longer fits
        // and 4 remain.
        QCOMPARE(fields[0]->text().size(), std::min(4, first.size() + 1));
        // The extra digit may have been accepted, as in "129", so the field is emptied and the
        // row's own PIN typed again.
        fields[0]->secureClear();
        QTest::keyClicks(fields[0], first);
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        QCOMPARE(pressOk(*dialog), warning);
        QCOMPARE(accepted.count(), warning.isEmpty() ? 1 : 0);
        if (warning.isEmpty()) {
            QCOMPARE(secret([&](char** out) { return dialog->getPin(out); }), first.toUtf8());
            QCOMPARE(secret([&](char** out) { return dialog->getPassword(out); }), QByteArray()); // empty: null
        }
    }
};

VARNO_REGISTER_TEST(TestSecretDialogs)
#include "tst_secretdialogs.moc"
