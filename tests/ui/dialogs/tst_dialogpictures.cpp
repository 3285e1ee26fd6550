/*
 * Builds dialogs with sample data and hands each to picture(), which shows it, grabs its image,
 * checks it and destroys it. The application-wide style sheet and one settings object are set up
 * before the first test and undone after the last. The checks are coarse, asking only for a
 * sensible size and enough colours, so a changed layout does not fail them.
 */
#include "ui/dialogs/AcceptDestructivePinDialog.h"
#include "ui/dialogs/AcceptPinDialog.h"
#include "ui/dialogs/ChangePassowordWidget.h"
#include "ui/dialogs/ConfigureSoundsWidget.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/ProxySettingsWindow.h"
#include "ui/dialogs/SelectUserWidget.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigWidget.h"

#include "core/GlobalSettings.h"
#include "core/Resources.h"
#include "model/User.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QtTest>

#include <functional>
#include <memory>

// Every settings-type dialog renders under the program's style sheet; with
// VARNO_DIALOG_PICTURES=<folder> the pictures are kept there (docs/ holds them).
class TestDialogPictures : public QObject
{
    Q_OBJECT

private:
    // The settings' download path points into this folder, so the folder is created first and
    // released last.
    std::unique_ptr<TempAppDir> m_dir;
    std::unique_ptr<GlobalSettings> m_settings;
    QString m_previousStyle;

    // Takes ownership: the widget is deleted on every return, including the early ones from a
    // failed QVERIFY. Callers must finish configuring it first and not touch it afterwards. A
    // failure leaves only this helper, so the caller goes on to its next picture.
    void picture(const QString& name, QWidget* widget)
    {
        std::unique_ptr<QWidget> owner(widget);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget, TestWait::kEvent));
        const QImage image = widget->grab().toImage();
        QVERIFY(!image.isNull() && image.width() > 100 && image.height() > 50);
        QSet<QRgb> colours; // something is drawn: more than a plain background
        // Every third pixel in both directions is enough and costs a ninth of the work: an image
        // of 420 by 360 needs 140 * 120 = 16800 samples instead of 151200.
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        }
        QVERIFY2(colours.size() > 8, qPrintable(name));
        const QString folder = qEnvironmentVariable("VARNO_DIALOG_PICTURES");
        // The folder must already exist, because saving does not create it and a failed save fails
        // the test.
        if (!folder.isEmpty())
            QVERIFY(image.save(folder + "/" + name + ".png"));
    }

private slots:
    void initTestCase()
    {
        Resources::init();
        QFile style(":/qss/mainstyle.css");
        // If the style sheet cannot be opened, Qt Test runs none of the test functions, so no
        // dialog is pictured unstyled.
        QVERIFY(style.open(QIODevice::ReadOnly));
        m_previousStyle = qApp->styleSheet();
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        m_dir = std::make_unique<TempAppDir>();
        m_settings = std::make_unique<GlobalSettings>();
        m_settings->setDownloadPath(m_dir->path());
    }

    void cleanupTestCase()
    {
        qApp->setStyleSheet(m_previousStyle);
        m_settings.reset();
        m_dir.reset();
    }

    void settingsDialogs()
    {
        // The flag is static in User, so it is set before the dialog is built and taken back
        // before the next dialogs.
        User::setPinSet(true);
        auto* settings = new SettingsDialog;
        settings->setSettings(m_settings.get());
        settings->setlogined(true);
        settings->setNickname("Ann Lee");
        settings->revertPinSettings();
        picture("dialog-settings", settings);
        User::setPinSet(false);
        picture("dialog-sounds", new ConfigureSoundsWidget(m_settings.get()));
        picture("dialog-proxy", new ProxySettingsWindow);
        picture("dialog-password", new ChangePassowordWidget);
        picture("dialog-pin", new AcceptPinDialog);
        picture("dialog-destructive-pin", new AcceptDestructivePinDialog);
    }

    void contactSelection()
    {
        // Keeps the users alive: the hash holds only weak pointers, which would be dead after each
        // turn of the loop.
        QList<QSharedPointer<User>> users;
        QHash<quint32, QWeakPointer<User>> hash;
        const QStringList names{"Alice", "Bob", "Carol", "Dave"};
        for (int i = 0; i < names.size(); ++i) {
            auto user = QSharedPointer<User>::create();
            user->setId(quint32(100 + i));
            user->setLogin(names[i].toLower());
            user->setNickname(names[i]);
            // Alternates the setting so that the picture has users of both kinds.
            user->setAllowImages(i % 2 == 0);
            users << user;
            hash.insert(user->getId(), user);
        }
        auto* selection = new SelectUserWidget;
        selection->updateList(hash);
        picture("dialog-image-autoload-users", selection);
    }

    void historyDialogs()
    {
        picture("dialog-export", new ExportDialog(false));
        picture("dialog-import", new ExportDialog(true));
        auto* progress = new HistoryProgressWidget;
        progress->setProgress(1200, 450);
        picture("dialog-history-download", progress);
    }

    void stickerConfiguration()
    {
        QHash<quint32, QSharedPointer<StickerManager::StickerPack>> packs;
        for (uint id = 1; id <= 3; ++id) {
            auto pack = QSharedPointer<StickerManager::StickerPack>::create();
            pack->packId = id;
            pack->order = int(id);
            // Packs 1 and 2 are enabled and pack 3 is not, so both states are drawn.
            pack->enabled = id != 3;
            pack->titles.insert("en", QString("Pack %1").arg(id));
            packs.insert(id, pack);
        }
        auto* config = new StickerConfigWidget;
        config->onStickersInit(packs);
        config->resize(420, 360);
        picture("dialog-stickers", config);
    }
};

VARNO_REGISTER_TEST(TestDialogPictures)
#include "tst_dialogpictures.moc"
