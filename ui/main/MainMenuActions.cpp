#include "ui/main/MainMenuActions.h"

#include "core/GlobalSettings.h"
#include "model/User.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/dialogs/ProxySettingsWindow.h"
#include "ui/dialogs/ReportDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigWidget.h"
#include "ui/main/LockedNotice.h"
#include "ui/main/MainMenu.h"
#include "ui/main/MessageBoxes.h"
#include "ui/main/UiHelpers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>

MainMenuActions::MainMenuActions(const Windows& windows, std::function<bool()> signedIn,
                                 std::function<bool()> pinShown, QObject* parent)
    : QObject(parent)
    , w(windows)
    , isSignedIn(std::move(signedIn))
    , isPinShown(std::move(pinShown))
{
}

void MainMenuActions::listenTo(MainMenu* menu)
{
    connect(menu, &MainMenu::syncHistoryRequested, this, &MainMenuActions::downloadAllHistory);
    connect(menu, &MainMenu::deleteAllLocalHistoryRequested, this, &MainMenuActions::confirmDeleteAllLocalHistory);
    connect(menu, &MainMenu::aboutRequested, this, &MainMenuActions::showAbout);
    connect(menu, &MainMenu::settingsRequested, this, &MainMenuActions::showSettings);
    connect(menu, &MainMenu::proxyRequested, this, &MainMenuActions::showProxySettings);
    connect(menu, &MainMenu::bugReportRequested, this, &MainMenuActions::reportBug);
}

QPoint MainMenuActions::centred(const QRect& over, const QSize& size)
{
    return QPoint(over.x() + (over.width() - size.width()) / 2, over.y() + (over.height() - size.height()) / 2);
}

QRect MainMenuActions::desktopBounds(const QList<QRect>& screens)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    for (const QRect& r : screens) {
        left = qMin(left, r.left());
        top = qMin(top, r.top());
        right = qMax(right, r.right());
        bottom = qMax(bottom, r.bottom());
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QPoint MainMenuActions::clamped(QPoint pos, const QSize& size, const QRect& desktop)
{
    pos.setX(qMax(pos.x(), desktop.left()));
    pos.setY(qMax(pos.y(), desktop.top()));
    pos.setX(qMin(pos.x(), desktop.right() - size.width() - 20));
    pos.setY(qMin(pos.y(), desktop.bottom() - size.height() - 20));
    return pos;
}

void MainMenuActions::placeOverMain(QWidget* window)
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QPoint pos = centred(w.main->geometry(), window->size());
    window->move(clamped(pos, window->size(), desktopBounds(screens)));
}

void MainMenuActions::downloadAllHistory()
{
    if (isAccountOpen && !isAccountOpen())
        return;
    if (LockedNotice::refused(isLocked, LockedNotice::Work::Sync, w.main))
        return;
    if (!w.progress->isVisible()) {
        // At the size it shows with: polished, its layout in force.
        w.progress->ensurePolished();
        if (QLayout* layout = w.progress->layout())
            layout->activate();
        w.progress->adjustSize();
        placeOverMain(w.progress);
    }
    w.progress->setWaiting();
    w.progress->show();
    emit getMessagesStats();
}

void MainMenuActions::confirmDeleteAllLocalHistory()
{
    if (isAccountOpen && !isAccountOpen())
        return;
    if (LockedNotice::refused(isLocked, LockedNotice::Work::DeleteAll, w.main))
        return;
    const auto answer = MessageBoxes::exec(w.main, QMessageBox::Question, tr("Delete history"),
                                           tr("Delete all local history? You will be able to download it again."),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    // Waiting starts before the work, so a fast end cannot be missed.
    historyDeletion.arm();
    emit deleteAllLocalHistory();
    historyDeletion.wait(tr("Removing local history, please wait..."), w.main);
}

void MainMenuActions::onLocalHistoryDeleted()
{
    historyDeletion.finish();
}

void MainMenuActions::showAbout()
{
    QMessageBox box(w.main);
    box.setWindowModality(Qt::WindowModal);
    box.setWindowFlags(box.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    box.setWindowTitle(tr("About Varno"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/icons/main_icon.png")));
    box.setText(tr("Version: %0").arg(QCoreApplication::applicationVersion()) + QLatin1Char('\n')
                + tr("All rights reserved."));
    MessageBoxes::fitTitle(&box);
    box.exec();
}

void MainMenuActions::reportBug()
{
    if (!globalSettings || !globalSettings->writeDebugLogs())
        MessageBoxes::exec(w.main, QMessageBox::Warning, tr("Warning"),
                           tr("Debug logs are disabled.\nYou are about to send and empty report.\n"
                              "You can enable debug logging in settings"));
    ReportDialog dialog(w.main);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() == QDialog::Accepted)
        emit sendBugReport(User::getMyLogin(), dialog.getText());
}

void MainMenuActions::onBugReportSent(const QString& name, const QString& error)
{
    if (name != QLatin1String("log"))
        return;
    auto* box = new QMessageBox(error.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                                tr("Bug report"),
                                error.isEmpty() ? tr("The bug report was sent. Thank you.")
                                                : tr("The bug report was not sent: %0").arg(error),
                                QMessageBox::Ok, w.main);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    MessageBoxes::fitTitle(box);
    box->open();
}

void MainMenuActions::showSettings()
{
    if (!isSignedIn())
        return;
    SettingsDialog* dialog = w.settings;
    if (dialog->isVisible()) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    // Placed at the size it shows with on the main window's screen.
    dialog->fitToScreen(w.main->screen());
    qDebug() << "MainWindow::showSettings" << dialog->size();
    placeOverMain(dialog);
    dialog->showNormal();
    dialog->resize(dialog->size());
    qDebug() << "MainWindow::showSettings" << dialog->size();
}

void MainMenuActions::applySettings(const QString& nickname, const QString& ownNickname)
{
    // Offline the dialog does not close on a new nickname: nothing to send.
    if (isSignedIn() && nickname != ownNickname)
        emit nicknameChanged(nickname);
}

void MainMenuActions::showProxySettings()
{
    w.proxy->setWindowModality(Qt::WindowModal);
    w.proxy->exec();
}

void MainMenuActions::showStickerConfig(QPoint centre)
{
    StickerConfigWidget* config = w.stickers;
    config->move(centre.x() - config->width() / 2, centre.y() - config->height() / 2);
    config->resort();
    // In front of other programs' windows too.
    UiHelpers::bringToFront(config);
}

void MainMenuActions::showUpdateButton()
{
    qDebug() << "show update button";
    w.updateButton->show();
    if (isPinShown())
        w.pin->setFoucusToPin();
}

void MainMenuActions::hideUpdateButton()
{
    w.updateButton->hide();
}
