/*
 * Drives the sound settings dialog, a single sound row and the user selection dialog the way a
 * user would, by setting widgets and clicking buttons, then compares the settings or the User
 * objects with the expected outcome. init() builds new settings and five users before each test,
 * and cleanup() drops the settings and their directory. The dialogs are handed a bare settings
 * pointer or a hash of weak pointers, so the fixture has to outlive them.
 */
#include "ui/dialogs/ConfigureSoundsWidget.h"
#include "ui/dialogs/SelectUserWidget.h"
#include "ui/dialogs/SoundBrowseWidget.h"

#include "core/GlobalSettings.h"
#include "model/User.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// Flattens the list to one string per item, a plus or minus for the tick followed by the text, so
// a single comparison checks order and ticks together. With shownOnly, rows hidden by a search are
// left out although they are still in the list.
QStringList rows(const QListWidget* list, bool shownOnly = false)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (!shownOnly || !item->isHidden())
            names << (item->checkState() == Qt::Checked ? "+" : "-") + item->text();
    }
    return names;
}

} // namespace

class TestSoundsAndUsers : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<GlobalSettings> m_settings;
    // These are the fixture's strong references; m_hash refers to the same objects weakly, so
    // resetting an entry here can end a user while a dialog still lists it.
    QList<QSharedPointer<User>> m_users;
    QHash<quint32, QWeakPointer<User>> m_hash;

private slots:
    void init()
    {
        // The directory is created before the settings and released after them in cleanup(), so it
        // exists for the whole life of the settings object.
        m_dir = std::make_unique<TempAppDir>();
        m_settings = std::make_unique<GlobalSettings>();
        m_users.clear();
        m_hash.clear();
        // Id 1 becomes the own account, which is why Myself is missing from the expected selection
        // lists.
        User::setMyId(1);
        // id, login, nickname, images allowed
        const QList<std::tuple<quint32, QString, QString, bool>> table{
            {1, "me", "Myself", true},   {2, "bob", "Bob", false}, {3, "carol", "carol", true},
            {4, "dave", "Alpha", false}, {5, "eve", "Eve", true}};
        // User 4 has the login dave but the nickname Alpha, so the search test can tell a match on
        // the login from a match on the nickname.
        for (const auto& [id, login, nick, allowed] : table) {
            auto user = QSharedPointer<User>::create();
            user->setId(id);
            user->setLogin(login);
            user->setNickname(nick);
            user->setAllowImages(allowed);
            m_users << user;
            m_hash.insert(id, user);
        }
    }

    void cleanup()
    {
        m_settings.reset();
        m_dir.reset();
    }

    void soundRowsOpenFromTheSettingsAndStoreOnOk()
    {
        // One custom path and one disabled sound make rows 2 and 3 differ from the rest, which the
        // loop below checks by index.
        m_settings->setSentMsgSound("/home/u/sent.wav");
        m_settings->setFFileIncomingSound(false);
        ConfigureSoundsWidget dialog(m_settings.get());
        QCOMPARE(dialog.findChildren<SoundBrowseWidget*>().size(), 7);
        const QStringList titles{"Received a message", "Received a group chat message", "Sent a message",
                                 "Incoming file", "File transfer has completed", "New request from a user",
                                 "Startup"};
        for (int i = 0; i < 7; ++i) {
            SoundBrowseWidget* row = dialog.row(i);
            QCOMPARE(row->title(), titles[i]);
            QCOMPARE(row->isDefaultSound(), i != 2);
            QCOMPARE(row->findChild<QLineEdit*>()->isEnabled(), i == 2);
            QCOMPARE(row->isSoundEnabled(), i != 3);
        }
        QCOMPARE(dialog.row(6)->playedPath(), QString(":/sounds/welcome.wav"));
        QCOMPARE(dialog.row(2)->playedPath(), QString("/home/u/sent.wav"));

        dialog.row(2)->setUseDefaultSound(true);
        dialog.row(1)->setUseDefaultSound(false);
        dialog.row(1)->setSoundPath("typed by hand.wav");
        dialog.row(0)->setUseDefaultSound(false); // an empty path means the built-in sound again
        dialog.row(3)->setSoundEnabled(true);
        dialog.row(6)->setSoundEnabled(false);
        // The spy starts after the rows were edited, so it counts only signals sent from the click
        // on.
        QSignalSpy changed(m_settings.get(), &GlobalSettings::soundChanged);
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // An empty string stands for the built-in sound. Row 2 lost its path by going back to the
        // default, and row 0 was set to custom without getting a path.
        QCOMPARE(m_settings->sentMsgSound(), QString());
        QCOMPARE(m_settings->receiveGroupMsgSound(), QString("typed by hand.wav"));
        QCOMPARE(m_settings->receiveMsgSound(), QString());
        QVERIFY(m_settings->fFileIncomingSound() && !m_settings->fWelcomeSound());
        QVERIFY(changed.count() >= 1);
    }

    void masterSwitchOffOpensEveryRowOff()
    {
        m_settings->setFEnableSounds(false);
        ConfigureSoundsWidget dialog(m_settings.get());
        for (int i = 0; i < 7; ++i)
            QVERIFY(!dialog.row(i)->isSoundEnabled());
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        // With the master switch on again, a false value has to come from the sound's own flag, so
        // OK must have stored the rows' off state.
        m_settings->setFEnableSounds(true);
        QVERIFY(!m_settings->fReceiveMsgSound() && !m_settings->fWelcomeSound());
    }

    void missingFilePlaysNothing()
    {
        SoundBrowseWidget row;
        row.setUseDefaultSound(false);
        row.setSoundPath(m_dir->filePath("missing.wav"));
        // Buttons are picked by child order, so one added ahead of index 1 would make this click
        // the wrong button.
        row.findChildren<QPushButton*>().value(1)->click(); // "Play"
        QCOMPARE(row.findChildren<QPushButton*>().value(1)->text(), QString("Play"));
    }

    // A typed path that is no sound file is refused at "Play" with the reason
    // under it, without a read: the dialog stays usable.
    void unreadablePathShowsItsReason_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("endless device") << "/dev/zero" << "not a regular file";
        QTest::newRow("2 GB sparse file") << "sparse" << "larger than";
        QTest::newRow("missing") << "missing.wav" << "does not exist";
    }
    void unreadablePathShowsItsReason()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        // An absolute path is used as it stands, so /dev/zero stays the device; the relative names
        // are moved into the temporary directory.
        if (!path.startsWith(QLatin1Char('/'))) {
            path = m_dir->filePath(path);
            if (path.endsWith(QLatin1String("sparse"))) {
                QFile sparse(path);
                // resize() sets the length without writing data, so on a file system with sparse
                // files this takes almost no space. The ll suffix matters: 2048 * 1024 * 1024 is
                // 2147483648, one more than a 32-bit int can hold.
                QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(2048ll * 1024 * 1024));
            }
        }
        SoundBrowseWidget row;
        row.setDefaultSoundPath(QStringLiteral(":/sounds/welcome.wav"));
        row.setUseDefaultSound(false);
        row.setSoundPath(path);
        // Setting a bad path reports nothing yet; the reason appears at the click.
        QVERIFY(row.errorText().isEmpty());
        row.findChildren<QPushButton*>().value(1)->click(); // "Play"
        QVERIFY2(row.errorText().contains(reason), qPrintable(row.errorText()));
        QVERIFY(row.errorText().contains(path));
        row.setUseDefaultSound(true);
        row.findChildren<QPushButton*>().value(1)->click();
        QVERIFY(row.errorText().isEmpty());
        // For the other data rows this file does not exist, and remove() just returns false.
        QFile::remove(m_dir->filePath("sparse"));
    }

    void userSelectionOrdersTicksFirstWithoutTheOwnAccount()
    {
        SelectUserWidget dialog;
        dialog.updateList(m_hash);
        // Within each group the names sort with regard to case, so Eve with a capital comes before
        // carol.
        QCOMPARE(rows(dialog.list()), (QStringList{"+Eve", "+carol", "-Alpha", "-Bob"}));
        dialog.list()->item(3)->setCheckState(Qt::Checked); // Bob ticked: moves up at once
        QCOMPARE(rows(dialog.list()), (QStringList{"+Bob", "+Eve", "+carol", "-Alpha"}));

        dialog.search("DAV"); // login, any case
        QCOMPARE(rows(dialog.list(), true), (QStringList{"-Alpha"}));
        m_users[3]->setNickname("Zed"); // display name no longer matches: still found by login
        dialog.search("alp"); // only the display name matched before
        // The row still reads Alpha, as the list after onSelectAll() shows, yet it does not match:
        // the search uses the user's present nickname and not the row's text.
        QCOMPARE(rows(dialog.list(), true), QStringList{});
        dialog.search(QString());
        QCOMPARE(rows(dialog.list(), true).size(), 4);

        dialog.onSelectAll(false);
        QCOMPARE(rows(dialog.list()), (QStringList{"-Bob", "-Eve", "-carol", "-Alpha"})); // order kept
        dialog.list()->item(1)->setCheckState(Qt::Checked);
        m_users[4].reset(); // Eve's user goes: ignored on save
        m_hash.remove(5);
        QSignalSpy sent(&dialog, &SelectUserWidget::updateUserList);
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(sent.count(), 1);
        // Bob was ticked and then cleared, and carol started out allowed, so these values show
        // that OK writes the unticked state too.
        QVERIFY(!m_users[1]->isAllowImages() && !m_users[2]->isAllowImages() && !m_users[3]->isAllowImages());
        QVERIFY(m_users[0]->isAllowImages()); // the own account is left alone
    }

    void okWithoutAnAnswerStillSends()
    {
        SelectUserWidget dialog;
        // updateList() was not called, so the dialog has no users to save, and OK must still emit
        // the signal once.
        QSignalSpy sent(&dialog, &SelectUserWidget::updateUserList);
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(sent.count(), 1);
        QVERIFY(dialog.minimumHeight() >= 500);
    }
};

VARNO_REGISTER_TEST(TestSoundsAndUsers)
#include "tst_soundsandusers.moc"
