/*
 * Drives the whole settings dialog against a temporary folder and a fresh GlobalSettings, from the
 * dependent controls to the autostart entry on disk. init() builds folder, settings and dialog
 * anew for each test and resets the PIN flags, which are static in User and would otherwise carry
 * over. Controls are found by their visible English text, which is why init() sets the language to
 * "en". Clicks that open a nested modal box block until it closes, so an answer is arranged before
 * the click. Secrets leave the dialog through signals as raw buffers, which take() adopts.
 */
#include "ui/dialogs/SettingsDialog.h"

#include "core/GlobalSettings.h"
#include "core/SecureBuffer.h"
#include "core/platform/AutostartEntry.h"
#include "model/User.h"
#include "tests/support/BoxAnswer.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "ui/dialogs/AcceptPinDialog.h"
#include "ui/dialogs/ChangePassowordWidget.h"
#include "ui/dialogs/SecureInputDialog.h"
#include "ui/dialogs/ScrollPage.h"
#include "ui/dialogs/SecureLineEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QAbstractButton>
#include <QtTest>

#include <memory>
#include "tests/support/Waits.h"

namespace {

// Matches the whole visible text and gives null if no box has it, so a changed label shows up in
// the tests that look it up.
QCheckBox* box(const QWidget& dialog, const QString& text)
{
    for (QCheckBox* b : dialog.findChildren<QCheckBox*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QPushButton* button(const QWidget& dialog, const QString& text, int nth = 0)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        // The count goes down only on a matching text, because && stops before nth-- otherwise.
        // With nth 1 the first match compares 1 and is passed over, and the second compares 0 and
        // is returned.
        if (b->text() == text && nth-- == 0)
            return b;
    }
    return nullptr;
}

// Adopts the buffer a signal carried and returns a copy of its bytes. A buffer can be adopted only
// once, so each of these signals gets a single receiver that calls this.
QByteArray take(char* bytes, int n)
{
    const SecureBuffer buffer = SecureBuffer::adopt(bytes, n > 0 ? std::size_t(n) : 0);
    return buffer.isEmpty() ? QByteArray() : QByteArray(buffer.data(), int(buffer.size()));
}

// The arguments of the entry's Exec line, read back the way a desktop does:
// string escapes first, then quoting, then "%%".
QStringList execArguments(const QString& entryPath)
{
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString exec;
    // The last line that starts with "Exec=" wins; mid(5) cuts off those five characters.
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith("Exec="))
            exec = line.mid(5);
    }
    QString value;
    // First pass: a backslash goes and the character after it stays as it is. Four backslashes in
    // the file become two here, and the quoting pass below turns these into one.
    for (int i = 0; i < exec.size(); ++i)
        value += (exec[i] == '\\' && i + 1 < exec.size()) ? exec[++i] : exec[i];
    QStringList args;
    QString current;
    bool quoted = false;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // Inside quotes a backslash protects the next character, so an escaped quote does not end
        // the quoted part. This has to be tested before the plain quote.
        if (quoted && c == '\\' && i + 1 < value.size())
            current += value[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ' ' && !quoted) {
            // Only a space outside quotes ends an argument, which keeps a path such as "/home/a b"
            // in one piece.
            args << current;
            current.clear();
        } else
            current += c;
    }
    // No space follows the last argument, so it is added here.
    args << current;
    // Done after the splitting, so that "100%%" gives "100%" in the finished argument.
    for (QString& a : args)
        a.replace("%%", "%");
    return args;
}

// Presses OK and gives back the text of the message box that was answered, which the tests expect
// to be empty when none came up.
QString pressOk(SettingsDialog& dialog, QMessageBox::StandardButton answer)
{
    return BoxAnswer::answer(answer, [&dialog] {
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    // The dialog holds a plain pointer to the settings, so it is declared after them: members are
    // destroyed in reverse order, the dialog first.
    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<GlobalSettings> m_settings;
    std::unique_ptr<SettingsDialog> m_dialog;

private slots:
    void initTestCase()
    {
        m_config = std::make_unique<QTemporaryDir>();
        // Sends the autostart entry to a temporary folder instead of the user's own configuration.
        // It is set once, before any dialog exists, and the folder lasts for all the tests.
        qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    }

    void init()
    {
        m_dir = std::make_unique<TempAppDir>();
        m_settings = std::make_unique<GlobalSettings>();
        // The path comes from m_dir, so the folder has to exist before the settings are filled,
        // and the settings before the dialog reads them.
        m_settings->setDownloadPath(m_dir->path());
        m_settings->setLanguage(QStringLiteral("en"));
        m_dialog = std::make_unique<SettingsDialog>();
        m_dialog->setSettings(m_settings.get());
        User::setPinSet(false);
        User::setDestructionPinSet(false);
        // The dialog opens only while the account is signed in.
        m_dialog->setlogined(true);
    }

    void cleanup()
    {
        // The same order as in the destructor: the user of the settings goes before the settings.
        m_dialog.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void dependentControlsFollowTheirBoxes()
    {
        SettingsDialog& d = *m_dialog;
        QCheckBox* images = box(d, "Display images in chat history");
        QCheckBox* preload = box(d, "Preload images from URLs");
        QCheckBox* selected = box(d, "Preload images from URLs only for selected contacts");
        preload->setChecked(true);
        QVERIFY(selected->isEnabled() && button(d, "Select")->isEnabled());
        // Unchecking one box runs down the chain: the preload box is unchecked and disabled, and
        // with it the contacts box and its button.
        images->setChecked(false);
        QVERIFY(!preload->isChecked() && !preload->isEnabled());
        QVERIFY(!selected->isEnabled() && !button(d, "Select")->isEnabled());
        box(d, "Enable sounds")->setChecked(false);
        QVERIFY(!button(d, "Configure...")->isEnabled());

        m_settings->setShowPopupOnMessages(false);
        // A second dialog built from the stored value shows that the spin box also follows the
        // option on loading, and not only when its box is toggled.
        SettingsDialog fresh;
        fresh.setSettings(m_settings.get());
        QVERIFY(!fresh.findChild<QSpinBox*>()->isEnabled());
        QCOMPARE(fresh.findChild<QSpinBox*>()->maximum(), 60);
    }

    // On a screen lower than the dialog the options scroll, every one can be
    // reached, and OK and Cancel stay on the screen.
    void fitsAScreenLowerThanItself()
    {
        SettingsDialog& d = *m_dialog;
        const QRect room = d.screen()->availableGeometry();
        // The rest proves nothing if the dialog fits anyway, so the test fails here on a taller
        // screen.
        QVERIFY2(d.sizeHint().height() > room.height(), "this test wants a screen lower than the dialog");
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d, TestWait::kEvent));
        // The frame is measured and not the widget, because the title bar takes room on the screen
        // too.
        QVERIFY(d.frameGeometry().height() <= room.height());
        const auto* buttons = d.findChild<QDialogButtonBox*>();
        // The button box may sit in a nested widget, so its corner is mapped to dialog coordinates
        // before the comparison.
        QVERIFY(d.rect().contains(QRect(buttons->mapTo(&d, QPoint()), buttons->size())));
        QCheckBox* last = box(d, "Start Varno when I log in to the desktop");
        // visibleRegion() is empty for a widget scrolled out of view although it counts as
        // visible, so it tells whether the option can be seen before and after scrolling.
        QVERIFY(last && last->visibleRegion().isEmpty());
        d.findChild<QScrollArea*>()->ensureWidgetVisible(last);
        QVERIFY(!last->visibleRegion().isEmpty());
    }

    void pageSizeForTheScreen_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("room for the whole page") << 1040 << false;
        // The limit itself: a page of 793 in a room of 793 still fits without scrolling.
        QTest::newRow("exactly the page") << 793 << false;
        QTest::newRow("a 720-pixel screen") << 680 << true;
    }

    void pageSizeForTheScreen()
    {
        QFETCH(int, room);
        QFETCH(bool, scrolls);
        auto* content = new QWidget;
        content->setMinimumSize(600, 793);
        ScrollPage page(content);
        const QSize hint(620, 793);
        const QSize fitted = page.fittedWindowSize(hint, room);
        const int bar = page.verticalScrollBar()->sizeHint().width();
        // When the page has to scroll, the height shrinks to the room and the width grows by the
        // scroll bar, so that the bar doesn't cover the content. With a bar 15 wide, 620 by 793 in
        // a room of 680 becomes 635 by 680.
        QCOMPARE(fitted, scrolls ? QSize(hint.width() + bar, room) : hint);
    }

    void optionsAreStoredOnOkAndReloadedOnCancel()
    {
        SettingsDialog& d = *m_dialog;
        const QStringList boxes{"Open chat window when a message is received", "Enable sounds",
                                "Automatically download incoming files", "Display images in chat history",
                                "Restore previously opened windows after launch", "Show popup notifications",
                                "Write debug information"};
        for (const QString& text : boxes)
            box(d, text)->setChecked(false);
        d.findChild<QSpinBox*>()->setValue(42);
        // reject() has to load the stored options again, so the unchecked boxes come back checked.
        // The debug box is left out of the check below.
        d.reject();
        for (const QString& text : boxes)
            QVERIFY2(box(d, text)->isChecked() || text == "Write debug information", qPrintable(text));
        for (const QString& text : boxes)
            box(d, text)->setChecked(false);
        // Shown first, since the check that OK closed the dialog means nothing on one that was
        // never visible.
        d.show();
        QCOMPARE(pressOk(d, QMessageBox::Ok), QString());
        QVERIFY(!d.isVisible());
        QVERIFY(!m_settings->fOpenNewDialogs() && !m_settings->fEnableSounds() && !m_settings->fFilesAutoload());
        QVERIFY(!m_settings->fShowImages() && !m_settings->fRestoreDialogs() && !m_settings->showPopupOnMessages());
    }

    void downloadFolder_data()
    {
        QTest::addColumn<QString>("path"); // "@" stands for the temporary folder
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("stored");
        // An empty question means that no box may come up, so the answer in this row goes unused.
        QTest::newRow("existing folder") << "@" << int(QMessageBox::Yes) << "" << true << "@";
        // Taken as it is; the settings then fall back to a folder when asked for one.
        QTest::newRow("existing file") << "@/settings.ini" << int(QMessageBox::Yes) << "" << true << "*";
        QTest::newRow("missing, no") << "@/new/inner" << int(QMessageBox::No)
                                     << "Destanation path \"@/new/inner\" does not exist\nCreate it?" << false << "@";
        // The question repeats the path as typed, while the stored path has the "." step removed.
        QTest::newRow("missing, yes") << "@/new/./inner" << int(QMessageBox::Yes)
                                      << "Destanation path \"@/new/./inner\" does not exist\nCreate it?" << true
                                      << "@/new/inner";
        // Yes can't help with an empty path: a second box reports the error, the dialog stays open
        // and the old folder remains.
        QTest::newRow("empty") << "" << int(QMessageBox::Yes) << "Destanation path \"\" does not exist\nCreate it?"
                               << false << "@";
    }

    void downloadFolder()
    {
        QFETCH(QString, path);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(bool, accepted);
        QFETCH(QString, stored);
        const QString root = m_dir->path();
        // Creates the file that the "existing file" row points to.
        m_dir->writeFile("settings.ini", "");
        // replace() changes the string in place, so it works on a copy and keeps the fetched path
        // for later.
        m_dialog->findChild<QLineEdit*>("downloadPathEdit")->setText(QString(path).replace('@', root));
        m_dialog->show();
        // The question, then (for an empty path) the error.
        QStringList texts;
        const ModalAnswer::Watch watch = ModalAnswer::each<QMessageBox>([&texts, answer](QMessageBox* b) {
            texts << b->text();
            // The text is added first, so a size of 1 means that this is the question, which gets
            // the row's answer. A later box gets OK.
            b->button(texts.size() == 1 ? QMessageBox::StandardButton(answer) : QMessageBox::Ok)->click();
        });
        m_dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        // value(0) gives an empty string when no box came up, which matches the rows without a
        // question.
        QCOMPARE(texts.value(0), QString(question).replace('@', root));
        if (path.isEmpty())
            QCOMPARE(texts.value(1), QString("Can not create \"\" folder."));
        QCOMPARE(!m_dialog->isVisible(), accepted);
        if (stored != "*")
            QCOMPARE(m_settings->downloadPath(), QString(stored).replace('@', root));
    }

    void restartQuestion_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("flipDpi");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("restarts");
        QTest::newRow("nothing changed") << "en" << false << int(QMessageBox::Ok) << 0;
        QTest::newRow("language, ok") << "ru" << false << int(QMessageBox::Ok) << 1;
        QTest::newRow("scaling, ok") << "en" << true << int(QMessageBox::Ok) << 1;
        // Two changes at once still lead to one question and one restart.
        QTest::newRow("both, ok") << "ru" << true << int(QMessageBox::Ok) << 1;
        // Cancel leaves the dialog open and both settings at their old values.
        QTest::newRow("both, cancel") << "ru" << true << int(QMessageBox::Cancel) << 0;
    }

    void restartQuestion()
    {
        QFETCH(QString, language);
        QFETCH(bool, flipDpi);
        QFETCH(int, answer);
        QFETCH(int, restarts);
        const bool dpiBefore = m_settings->ignoreDPIScaling();
        auto* languages = m_dialog->findChild<QComboBox*>();
        // findData() gives -1 for an unknown language and the combo box would then have no
        // selection, so the index is checked next.
        languages->setCurrentIndex(languages->findData(language));
        QVERIFY(languages->currentIndex() >= 0);
        QCheckBox* dpi = box(*m_dialog, "Ignore system DPI scaling settings");
        // On two bools != works as exclusive or: the box keeps the stored value when flipDpi is
        // false and gets the opposite when it is true.
        dpi->setChecked(dpiBefore != flipDpi);
        QSignalSpy restart(m_dialog.get(), &SettingsDialog::needRestart);
        m_dialog->show();
        const QString text = pressOk(*m_dialog, QMessageBox::StandardButton(answer));
        const bool asked = language != "en" || flipDpi;
        QCOMPARE(text, asked ? QString("Varno will restart for changes to take effect") : QString());
        QCOMPARE(restart.count(), restarts);
        QCOMPARE(m_dialog->isVisible(), answer == QMessageBox::Cancel);
        QCOMPARE(m_settings->language(), restarts ? language : QString("en"));
        QCOMPARE(m_settings->ignoreDPIScaling(), restarts ? dpiBefore != flipDpi : dpiBefore);
    }

    void pinSwitches_data()
    {
        QTest::addColumn<bool>("pinSet");
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("sent");
        QTest::newRow("on, confirmed") << false << false << true << 1;
        QTest::newRow("on, cancelled") << false << false << false << 0;
        QTest::newRow("off, confirmed") << true << false << true << 1;
        QTest::newRow("off, cancelled") << true << false << false << 0;
        QTest::newRow("destructive on") << true << true << true << 1;
        QTest::newRow("destructive off, cancelled") << true << true << false << 0;
    }

    void pinSwitches()
    {
        QFETCH(bool, pinSet);
        QFETCH(bool, destructive);
        QFETCH(bool, confirm);
        QFETCH(int, sent);
        User::setPinSet(pinSet);
        User::setDestructionPinSet(false);
        // The flags in User are static and the dialog was filled before they were set, so it has
        // to read them again.
        m_dialog->revertPinSettings();
        QCOMPARE(button(*m_dialog, "Change...")->isEnabled(), pinSet);
        QCheckBox* check = box(*m_dialog, destructive ? "Enable destructive PIN code" : "Enable PIN code");
        // The destructive PIN can be switched only while the regular one is set.
        QCOMPARE(check->isEnabled(), !destructive || pinSet);
        // The destructive PIN starts unset in each row, so a click on its box turns it on. For the
        // regular PIN the click turns off what was set.
        const bool turningOn = destructive || !pinSet;
        QByteArray pass;
        QByteArray pin;
        bool enabled = false;
        int regular = 0;
        auto take5 = [&](bool enable, char* p, int pl, char* c, int cl) {
            enabled = enable;
            pass = take(p, pl);
            pin = take(c, cl);
        };
        // The lambdas refer to locals of this function while the connections last until cleanup()
        // destroys the dialog, so these signals must come before the function returns.
        connect(m_dialog.get(), &SettingsDialog::pinCodeSeted, this, [&](bool e, char* p, int pl, char* c, int cl) {
            // Counts the regular signal only, so a destructive change that went out through the
            // wrong signal would show up as 1 instead of 0.
            ++regular;
            take5(e, p, pl, c, cl);
        });
        connect(m_dialog.get(), &SettingsDialog::dpinCodeSeted, this, take5);
        // Declared outside the branches, so that the watch is still there when the box is clicked.
        ModalAnswer::Watch watch;
        if (turningOn) {
            watch = ModalAnswer::next<PinCodeDialog>([confirm](PinCodeDialog* d) {
                const QList<SecureLineEdit*> fields = d->findChildren<SecureLineEdit*>();
                fields[0]->securePaste("1234");
                fields[1]->securePaste("1234");
                fields[2]->securePaste("account pass");
                confirm ? d->accept() : d->reject();
            });
        } else {
            // Turning the PIN off needs the account password alone, so a different dialog comes up
            // and the PIN sent with the signal is empty.
            watch = ModalAnswer::next<SecureInputDialog>([confirm](SecureInputDialog* d) {
                QCOMPARE(d->windowTitle(), QString("Confirm PIN change"));
                d->entry()->securePaste("account pass");
                confirm ? d->accept() : d->reject();
            });
        }
        // click() returns after the nested dialog has ended, so the results can be compared at
        // once.
        check->click();
        QCOMPARE(regular, destructive ? 0 : sent);
        QCOMPARE(pass, sent ? QByteArray("account pass") : QByteArray());
        QCOMPARE(pin, sent && turningOn ? QByteArray("1234") : QByteArray());
        QCOMPARE(enabled, sent && turningOn);
        // A cancelled prompt shows the account's state again; a sent change waits for the server.
        QCOMPARE(check->isChecked(), sent ? turningOn : (destructive ? false : pinSet));
        QVERIFY(findChildren<PinCodeDialog*>().isEmpty());
    }

    void passwordChangeLeavesAsBuffersAndWipesTheFields()
    {
        QByteArray oldPass;
        QByteArray newPass;
        connect(m_dialog.get(), &SettingsDialog::passwordChanged, this, [&](char* o, int ol, char* n, int nl) {
            oldPass = take(o, ol);
            newPass = take(n, nl);
        });
        // The password dialog is already a child before it is opened, so the same object can be
        // inspected afterwards to see that its fields were emptied.
        auto* change = m_dialog->findChild<ChangePassowordWidget*>();
        const ModalAnswer::Watch watch = ModalAnswer::next<ChangePassowordWidget>([](ChangePassowordWidget* d) {
            const QList<SecureLineEdit*> fields = d->findChildren<SecureLineEdit*>();
            fields[0]->securePaste("old one");
            fields[1]->securePaste("new one");
            fields[2]->securePaste("new one");
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        button(*m_dialog, "Change password")->click();
        QCOMPARE(oldPass, QByteArray("old one"));
        QCOMPARE(newPass, QByteArray("new one"));
        for (SecureLineEdit* field : change->findChildren<SecureLineEdit*>())
            QVERIFY(field->text().isEmpty());
    }

    // The connection goes while a PIN or password box is open: after OK
    // nothing is sent (the request would be lost), and a box says why.
    void connectionLostWhileAskedSendsNothing_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("PIN on") << "Enable PIN code";
        // Both PIN rows click the same box. The row name tells them apart, as the test sets the
        // starting state from it.
        QTest::newRow("PIN off") << "Enable PIN code";
        QTest::newRow("password") << "Change password";
    }

    void connectionLostWhileAskedSendsNothing()
    {
        QFETCH(QString, control);
        // currentDataTag() returns a char pointer; the QByteArray makes this a comparison of the
        // contents and not of addresses.
        const bool pinSet = QByteArray(QTest::currentDataTag()) == "PIN off";
        User::setPinSet(pinSet);
        m_dialog->revertPinSettings();
        int sent = 0;
        connect(m_dialog.get(), &SettingsDialog::pinCodeSeted, this, [&](bool, char* p, int pl, char* c, int cl) {
            ++sent;
            // The buffers are adopted even though no signal is expected, so a failing run frees
            // them too.
            take(p, pl);
            take(c, cl);
        });
        connect(m_dialog.get(), &SettingsDialog::passwordChanged, this, [&](char* o, int ol, char* n, int nl) {
            ++sent;
            take(o, ol);
            take(n, nl);
        });
        QStringList refusals;
        {
            // Called for the prompt and for the refusal that follows, so message boxes are sorted
            // out first. The watch ends with this block, before the checks.
            const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([&](QDialog* d) {
                if (auto* box = qobject_cast<QMessageBox*>(d)) {
                    refusals << box->text();
                    box->button(QMessageBox::Ok)->click();
                    return;
                }
                const QList<SecureLineEdit*> fields = d->findChildren<SecureLineEdit*>();
                for (SecureLineEdit* field : fields)
                    field->securePaste(QStringLiteral("1234"));
                // The connection goes after the fields are filled and before OK, so the dialog has
                // to check the state after the prompt and not only when it opens it.
                m_dialog->setlogined(false);
                if (auto* buttons = d->findChild<QDialogButtonBox*>(); buttons && buttons->button(QDialogButtonBox::Ok))
                    buttons->button(QDialogButtonBox::Ok)->click();
                else
                    d->accept();
            });
            if (control == QLatin1String("Change password"))
                button(*m_dialog, control)->click();
            else
                box(*m_dialog, control)->click();
        }
        QCOMPARE(sent, 0);
        // The whole list is compared, so a second refusal box would fail as well.
        QCOMPARE(refusals,
                 QStringList{QStringLiteral("Varno is offline: nothing was changed. Try again once Varno is online.")});
        // The click had toggled the box, and it has to go back to the account's state because
        // nothing was sent.
        QCOMPARE(box(*m_dialog, "Enable PIN code")->isChecked(), pinSet);
    }

    void nicknameAndLoginState()
    {
        m_dialog->setlogined(true);
        m_dialog->setNickname("  Ann   Lee ");
        // Spaces at both ends go and inner runs shrink to a single space.
        QCOMPARE(m_dialog->getNickname(), QString("Ann Lee"));
        auto* nick = m_dialog->findChild<QLineEdit*>("nicknameEdit");
        // validate() takes both arguments by non-const reference, so they have to be variables.
        QString text = QString(71, 'a');
        int pos = 0;
        QCOMPARE(nick->validator()->validate(text, pos), QValidator::Invalid);
        text = QStringLiteral("Ёж_[1](2)@#+,.-");
        QCOMPARE(nick->validator()->validate(text, pos), QValidator::Acceptable);
        m_dialog->setlogined(false);
        QVERIFY(!nick->isEnabled());
        QCOMPARE(m_dialog->getNickname(), QString("Ann Lee"));
        QVERIFY(!button(*m_dialog, "Change...")->isEnabled());
    }

    // A nickname typed when the connection goes stays in the open dialog,
    // also when the reconnection brings the account's own nickname again; OK
    // then says it was not sent and keeps the dialog open with it, OK online
    // closes it, Cancel brings the account's nickname back.
    void nicknameTypedWhenTheConnectionGoesStays()
    {
        SettingsDialog& d = *m_dialog;
        d.setNickname(QStringLiteral("Ann"));
        d.show();
        auto* nick = d.findChild<QLineEdit*>("nicknameEdit");
        nick->setText(QStringLiteral("Annie"));
        d.setlogined(false);
        d.setNickname(QStringLiteral("Ann")); // the main window's update as the connection goes
        // The typed name wins over the one set from outside as long as it has been neither sent
        // nor cancelled.
        QCOMPARE(d.getNickname(), QStringLiteral("Annie"));
        QCOMPARE(pressOk(d, QMessageBox::Ok),
                 QStringLiteral("Varno is offline: the nickname was not changed. Change it once Varno is online."));
        QVERIFY(d.isVisible());
        QCOMPARE(d.getNickname(), QStringLiteral("Annie"));
        d.setlogined(true);
        d.setNickname(QStringLiteral("Ann")); // and as the account signs in again
        QCOMPARE(d.getNickname(), QStringLiteral("Annie"));
        QCOMPARE(pressOk(d, QMessageBox::Ok), QString());
        QVERIFY(!d.isVisible());
        QCOMPARE(d.getNickname(), QStringLiteral("Annie")); // for the main window to send
        d.show();
        d.reject();
        // reject() goes back to the name last given to setNickname() and drops the typed one,
        // which lets OK close the offline dialog below.
        QCOMPARE(d.getNickname(), QStringLiteral("Ann"));
        // Offline without a new nickname, OK closes as ever.
        d.setlogined(false);
        d.show();
        QCOMPARE(pressOk(d, QMessageBox::Ok), QString());
        QVERIFY(!d.isVisible());
    }

    // What asks the server is off while the account is not signed in on the
    // connection, saying why, whatever the PIN and the options; it comes back
    // with the sign-in.
    void serverControlsWaitForTheSignIn()
    {
        // The PIN and both image options are set so that the controls' other conditions hold, and
        // the sign-in alone decides whether they are enabled.
        User::setPinSet(true);
        m_dialog->revertPinSettings();
        box(*m_dialog, "Display images in chat history")->setChecked(true);
        box(*m_dialog, "Preload images from URLs")->setChecked(true);
        const QList<QWidget*> controls{m_dialog->findChild<QLineEdit*>("nicknameEdit"),
                                       box(*m_dialog, "Enable PIN code"),
                                       button(*m_dialog, "Change..."),
                                       box(*m_dialog, "Enable destructive PIN code"),
                                       button(*m_dialog, "Change...", 1),
                                       button(*m_dialog, "Change password"),
                                       button(*m_dialog, "Select")};
        // init() signs the account in, so this order covers going offline, coming back and going
        // offline again.
        for (const bool signedIn : {false, true, false}) {
            m_dialog->setlogined(signedIn);
            // Reading the PIN state again must not enable the PIN controls while the account is
            // offline.
            m_dialog->revertPinSettings(); // an answer of the server about the PIN may come any time
            for (int i = 0; i < controls.size(); ++i) {
                QWidget* control = controls.at(i);
                // box() and button() give null for an unknown text, so the pointer is checked
                // before it is used; the index names the control in the failure.
                QVERIFY2(control, qPrintable(QString::number(i)));
                QVERIFY2(control->isEnabled() == signedIn, qPrintable(QString::number(i)));
                QCOMPARE(control->toolTip(), signedIn ? QString() : QStringLiteral("Varno is offline"));
            }
        }
        // Offline, checking "only for selected contacts" keeps the option but asks nothing.
        QSignalSpy asked(m_dialog.get(), &SettingsDialog::userListRequested);
        // If a dialog did open it would be closed at once, so the test fails on the count instead
        // of hanging.
        const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([](QDialog* d) { d->reject(); });
        box(*m_dialog, "Preload images from URLs only for selected contacts")->click();
        QCOMPARE(asked.count(), 0);
    }

    void autostartEntryValidates_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << "/opt/varno/varno";
        // Holds a space and the characters with a meaning of their own in an Exec line: quote,
        // dollar, backtick, backslash and percent.
        QTest::newRow("awkward") << "/home/a b/\"q\" $HOME `x` back\\slash 100%/varno";
    }

    void autostartEntryValidates()
    {
        QFETCH(QString, program);
        m_dialog->setProgramPath(program);
        box(*m_dialog, "Start Varno when I log in to the desktop")->setChecked(true);
        m_dialog->show();
        QCOMPARE(pressOk(*m_dialog, QMessageBox::Ok), QString());
        QCOMPARE(AutostartEntry::filePath(), m_config->filePath("autostart/varno.desktop"));
        QVERIFY(AutostartEntry::isPresent());
        // The choice is also kept in the settings file, apart from the entry itself.
        QVERIFY(QSettings(GlobalSettings::settingsFilePath(), QSettings::IniFormat).value("RunOnStartup").toBool());
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        // QSKIP ends the row here, so the checks that need no validator come first.
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (scripts/setup installs it)");
        QProcess check;
        check.start(validator, {AutostartEntry::filePath()});
        QVERIFY(check.waitForFinished(TestWait::kEvent));
        const QByteArray report = check.readAllStandardOutput() + check.readAllStandardError();
        // The tool must also print nothing, so a mere warning fails the test even when the exit
        // code is 0.
        QVERIFY2(check.exitCode() == 0 && report.trimmed().isEmpty(), report.constData());
        // Reading the line back must give the exact path and "-m" as two arguments. The extra
        // parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(execArguments(AutostartEntry::filePath()), (QStringList{program, "-m"}));

        // OK has hidden the dialog, so it is shown again for the second round, which removes the
        // entry.
        m_dialog->show();
        box(*m_dialog, "Start Varno when I log in to the desktop")->setChecked(false);
        QCOMPARE(pressOk(*m_dialog, QMessageBox::Ok), QString());
        QVERIFY(!AutostartEntry::isPresent());
        QCOMPARE(AutostartEntry::apply(false, program), QString()); // removing a missing entry is fine
        // A line break in the path would split the Exec line in two, so no entry text is made for
        // it.
        QVERIFY(AutostartEntry::entryText("/bin/a\nb").isEmpty());
    }
};

VARNO_REGISTER_TEST(TestSettingsDialog)
#include "tst_settingsdialog.moc"
