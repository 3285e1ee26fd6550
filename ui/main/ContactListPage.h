#pragma once

#include "model/Chat.h"
#include "model/User.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class ClearLineEdit;
class ContactListWidgetItem;
class ElidedButton;
class MenuNote;
class MyProxyStyle;
class QListWidget;
class QListWidgetItem;
class QAction;
class QKeyEvent;
class QMenu;
class Tester;

// The first page of the main window: the profile button with its online and
// offline choices, the search line and the list of conversations with its
// context menu.
class ContactListPage : public QWidget
{
    Q_OBJECT
public:
    explicit ContactListPage(QWidget* parent = nullptr);
    ~ContactListPage() override;

    QListWidget* list() const { return m_list; }
    QMenu* contextMenu() const { return m_contextMenu; }
    // The context menu's entries on the selected contacts.
    struct MenuActions
    {
        QAction* createChat = nullptr;
        QAction* userInfo = nullptr;
        QAction* remove = nullptr;
        QAction* rename = nullptr;
        QAction* mute = nullptr;
        QAction* deleteHistory = nullptr;
    };
    const MenuActions& menuActions() const { return m_menuActions; }
    // Readies the entries for a request at `pos` (viewport coordinates): false
    // when no row of a listed chat lies there and no menu is to show.
    bool prepareContextMenu(QPoint pos);
    QList<QSharedPointer<Chat>> selectedChats() const;

    void setProfileIcon(const QString& path);
    void setProfileText(const QString& text);
    // Pixel sizes of the page's texts, on the main window's font.
    void applyFont(QFont font);
    void clear();
    void stopServerSearch();
    // Whether requests about contacts can reach the server (the account
    // signed in on a connection): else the menu's entries that would send
    // one are off, and so is "Search in Varno", saying Varno is offline.
    void setServerReachable(bool reachable);

    // Rows: one per chat; a dialogue handed over again rebinds its row.
    void addChat(const QSharedPointer<Chat>& chat);
    // A rebuild from the server's contact list: the chats are added again,
    // rebinding their rows (a group's by its id); the end drops the rows of chats not added again,
    // and sorts (when out of order) and filters with the search text kept.
    void clearRows();
    void finishRebuild();
    void sort();
    // Hides the rows that do not match and orders the rest for the search.
    void applySearch(const QString& text);
    void selectFirst();
    void refreshRows();
    QString searchText() const;
    // Emits chatActivated for the row at that position, if it holds a chat.
    void activateRow(int position);
    // The chats of the rows in list order.
    QList<QSharedPointer<Chat>> chats() const;
    // The first row bound to the chat: by chat id, or by partner for a chat
    // without an id.
    ContactListWidgetItem* rowOf(const Chat& chat) const;
    // The chats of the selected rows that are shown.
    QList<QSharedPointer<Chat>> selectedVisibleChats() const;

    // Server search: the button (or Enter with no row shown) asks the server
    // once the text has two characters; its answers become rows of chats
    // with status Initial, on top of the list, until the search is cleared.
    bool isServerSearchActive() const { return m_serverSearchActive; }
    // Asks the server again soon while a server search is active.
    void restartServerSearch();
    void startServerSearch();
    void showSearchResults(const QList<QSharedPointer<User>>& users);
    void clearSearch();
    // Keys the main window lets through: Escape, Enter, Up and Down. True
    // when the key was used.
    bool handleKey(QKeyEvent* event);

signals:
    void onlineRequested();
    void offlineRequested();
    // The search text has rested long enough to ask the server.
    void serverSearchRequested(QString text);
    void resorted();
    // The user opened a row.
    void chatActivated(QSharedPointer<Chat> chat);
    // Enter on the list: the selected rows are to be opened.
    void openSelectedRequested();
    // F2: the first selected row is to be renamed.
    void renameRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The style sheet's backdrop, which the light header text is made for.
    void paintEvent(QPaintEvent* event) override;

private:
    void buildProfileButton();
    void buildContextMenu();
    void addFloodActions();
    void showContextMenu(QPoint pos);
    void filterRows(const QString& text);
    void removeSearchRows();
    ContactListWidgetItem* newRow();
    void moveCurrent(int step);
    static quint64 rowKey(const Chat& chat);

    ElidedButton* m_profileButton = nullptr;
    QMenu* m_profileMenu = nullptr;
    // The profile menu's style: a widget does not own the style it is given.
    std::unique_ptr<MyProxyStyle> m_profileMenuStyle;
    ClearLineEdit* m_searchLine = nullptr;
    ElidedButton* m_searchButton = nullptr;
    QListWidget* m_list = nullptr;
    QMenu* m_contextMenu = nullptr;
    bool m_serverReachable = false;
    MenuActions m_menuActions;
    // "Varno is offline" at the top of the menu while its requests are off for it.
    MenuNote* m_offlineNote = nullptr;
    Tester* m_tester = nullptr;
    QTimer m_searchTimer;
    bool m_serverSearchActive = false;
    // The list's rows of chats by rowKey; rows gone from the list drop out
    // at the next look-up.
    QHash<quint64, QPointer<ContactListWidgetItem>> m_rows;
    // During a rebuild: the rows not yet bound again.
    QHash<ContactListWidgetItem*, QPointer<ContactListWidgetItem>> m_stale;
    bool m_rebuilding = false;
};
