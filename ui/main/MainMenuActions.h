#pragma once

#include "ui/dialogs/WorkWaiter.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class GlobalSettings;
class HistoryProgressWidget;
class MainMenu;
class PinWidget;
class ProxySettingsWindow;
class SettingsDialog;
class StickerConfigWidget;
class QWidget;

// What the main window does for its menu entries that open a window or a
// box and hand work to the services: the full-history download, clearing
// the local history, about, settings, proxy, the sticker settings and the
// update button. The work is asked for through its signals, which the main
// window passes on as its own.
class MainMenuActions : public QObject
{
    Q_OBJECT
public:
    // The windows it shows; they belong to the main window.
    struct Windows
    {
        QWidget* main = nullptr;
        SettingsDialog* settings = nullptr;
        ProxySettingsWindow* proxy = nullptr;
        StickerConfigWidget* stickers = nullptr;
        HistoryProgressWidget* progress = nullptr;
        QWidget* updateButton = nullptr;
        PinWidget* pin = nullptr;
    };
    // signedIn: connected and signed in; pinShown: the PIN page is current.
    MainMenuActions(const Windows& windows, std::function<bool()> signedIn, std::function<bool()> pinShown,
                    QObject* parent = nullptr);

    void setSettings(const GlobalSettings* value) { globalSettings = value; }
    // Whether the program is locked: then its history is closed, and "Sync
    // chat history" and "Delete all local history" say so instead of working.
    void setLockedCheck(std::function<bool()> locked) { isLocked = std::move(locked); }
    // Whether an account is signed in (maybe offline since): signed out there
    // is no history to work on, and "Sync chat history" and "Delete all local
    // history" do nothing (the menu has them off).
    void setAccountCheck(std::function<bool()> open) { isAccountOpen = std::move(open); }
    // The menu's entries that are handled here.
    void listenTo(MainMenu* menu);

    // The top-left corner that centres a window of the size over `over`.
    static QPoint centred(const QRect& over, const QSize& size);
    // The desktop's bounds from the screens' available areas, each bound
    // starting at 0.
    static QRect desktopBounds(const QList<QRect>& screens);
    // pos kept inside the desktop, 20 px from its right and bottom edges.
    static QPoint clamped(QPoint pos, const QSize& size, const QRect& desktop);

signals:
    void getMessagesStats();
    void deleteAllLocalHistory();
    void nicknameChanged(QString nickname);
    void sendBugReport(QString username, QString comment);

public slots:
    void downloadAllHistory();
    void confirmDeleteAllLocalHistory();
    void onLocalHistoryDeleted();
    void showAbout();
    // Warns first when debug logs are off; sends only an accepted report.
    void reportBug();
    // What became of an upload of the bug report ("log"; crash files are not
    // told): a box says it was sent, or why not.
    void onBugReportSent(const QString& name, const QString& error);
    void showSettings();
    // The settings dialog was accepted: a changed nickname goes to the server.
    void applySettings(const QString& nickname, const QString& ownNickname);
    void showProxySettings();
    void showStickerConfig(QPoint centre);
    void showUpdateButton();
    void hideUpdateButton();

private:
    // Centred over the main window, inside the desktop.
    void placeOverMain(QWidget* window);

    Windows w;
    std::function<bool()> isSignedIn;
    std::function<bool()> isPinShown;
    std::function<bool()> isLocked;
    std::function<bool()> isAccountOpen;
    const GlobalSettings* globalSettings = nullptr;
    WorkWaiter historyDeletion;
};
