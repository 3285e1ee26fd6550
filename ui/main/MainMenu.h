#pragma once

#include <QMenuBar>

class MenuNote;
class QAction;
class QMenu;

// The main window's menu bar: the program's menu with the account and history
// actions, then "Settings" and "Proxy". It reports what the user chose. Where
// the window is too narrow for the entries at their usual spacing (a language
// with longer words), they move closer together ("compact" for the style
// sheet) and keep their whole words.
class MainMenu : public QMenuBar
{
    Q_OBJECT
public:
    explicit MainMenu(QWidget* parent = nullptr);

    QMenu* programMenu() const { return m_menu; }
    // The actions that need a signed-in account on the server.
    void setAccountActionsEnabled(bool enabled);
    // "My devices" and "Create group chat": they ask the server.
    void setServerActionsEnabled(bool enabled);
    // "Sync chat history", "Delete all local history", "Import history" and
    // "Export history": they work on the account's history, so they are off
    // until a sign-in opens it and off again once the account signs out.
    void setHistoryActionsEnabled(bool enabled);
    // "Settings" and "Proxy" on the bar.
    void setBarActionsEnabled(bool settings, bool proxy);
    // Why the account's entries are off (empty: they are not, or for no
    // reason of the connection): a greyed line at the top of the menu says
    // it, and so do the off entries' tool tips.
    void setOfflineNote(const QString& note);
    // The narrowest width that shows every entry, in the style and language in use.
    int entriesWidth() const;

signals:
    void devicesRequested();
    void createChatRequested();
    void syncHistoryRequested();
    void deleteAllLocalHistoryRequested();
    void importRequested();
    void exportRequested();
    void lockRequested();
    void logoutRequested();
    void aboutRequested();
    void settingsRequested();
    void proxyRequested();
    void bugReportRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QAction* addMenuAction(const QString& text, void (MainMenu::*signal)());

    QMenu* m_menu;
    MenuNote* m_offlineNote = nullptr;
    QAction* m_devices = nullptr;
    QAction* m_createChat = nullptr;
    QAction* m_lock = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_proxy = nullptr;
    QList<QAction*> m_history;
    // The entries' width at the usual spacing, measured while not compact.
    int m_roomyWidth = 0;
    bool m_compact = false;
};
