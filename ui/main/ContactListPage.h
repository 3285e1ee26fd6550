#pragma once

#include "model/Chat.h"

#include <QList>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>

class ClearLineEdit;
class ElidedButton;
class QListWidget;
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
    QList<QSharedPointer<Chat>> selectedChats() const;

    void setProfileIcon(const QString& path);
    void setProfileText(const QString& text);
    // Pixel sizes of the page's texts, on the main window's font.
    void applyFont(QFont font);
    void clear();
    void stopServerSearch();

signals:
    void onlineRequested();
    void offlineRequested();
    // The search text has rested long enough to ask the server.
    void serverSearchRequested(QString text);

private:
    void buildProfileButton();
    void buildContextMenu();
    void addFloodActions();
    void showContextMenu(QPoint pos);

    ElidedButton* m_profileButton = nullptr;
    QMenu* m_profileMenu = nullptr;
    ClearLineEdit* m_searchLine = nullptr;
    ElidedButton* m_searchButton = nullptr;
    QListWidget* m_list = nullptr;
    QMenu* m_contextMenu = nullptr;
    Tester* m_tester = nullptr;
    QTimer m_searchTimer;
};
