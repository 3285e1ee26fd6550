#include "ui/main/MainMenu.h"

#include "ui/main/MenuNote.h"

#include <QMenu>
#include <QStyle>

#include <tuple>

MainMenu::MainMenu(QWidget* parent)
    : QMenuBar(parent)
    , m_menu(new QMenu(QStringLiteral("Varno"), this))
{
    // An ordinary menu bar inside the window: Linux desktops offer no reliable global one.
    setNativeMenuBar(false);
    m_menu->setObjectName(QStringLiteral("mainMenu"));
    m_offlineNote = new MenuNote(m_menu);
    m_devices = addMenuAction(tr("My devices"), &MainMenu::devicesRequested);
    m_createChat = addMenuAction(tr("Create group chat"), &MainMenu::createChatRequested);
    m_history << addMenuAction(tr("Sync chat history"), &MainMenu::syncHistoryRequested)
              << addMenuAction(tr("Delete all local history"), &MainMenu::deleteAllLocalHistoryRequested)
              << addMenuAction(tr("Import history"), &MainMenu::importRequested)
              << addMenuAction(tr("Export history"), &MainMenu::exportRequested);
    setHistoryActionsEnabled(false);
    m_lock = addMenuAction(tr("Lock Varno"), &MainMenu::lockRequested);
    addMenuAction(tr("Log out"), &MainMenu::logoutRequested);
    addMenuAction(tr("About Varno"), &MainMenu::aboutRequested);
    m_menu->addSeparator();
    addMenuAction(tr("Send bug report"), &MainMenu::bugReportRequested);
    addMenu(m_menu);

    const std::tuple<QString, void (MainMenu::*)(), QAction**> barActions[] = {
        {tr("Settings"), &MainMenu::settingsRequested, &m_settings},
        {tr("Proxy"), &MainMenu::proxyRequested, &m_proxy},
    };
    for (const auto& [text, signal, member] : barActions) {
        auto* action = new QAction(text, this);
        action->setMenuRole(QAction::ApplicationSpecificRole);
        addAction(action);
        connect(action, &QAction::triggered, this, signal);
        *member = action;
    }
}

void MainMenu::setBarActionsEnabled(bool settings, bool proxy)
{
    m_settings->setEnabled(settings);
    m_proxy->setEnabled(proxy);
}

void MainMenu::setOfflineNote(const QString& note)
{
    m_offlineNote->setText(note);
    for (QAction* entry : {m_devices, m_createChat, m_settings})
        entry->setToolTip(note.isEmpty() || entry->isEnabled() ? QString() : note);
}

QAction* MainMenu::addMenuAction(const QString& text, void (MainMenu::*signal)())
{
    QAction* action = m_menu->addAction(text);
    connect(action, &QAction::triggered, this, signal);
    return action;
}

void MainMenu::setAccountActionsEnabled(bool enabled)
{
    m_devices->setEnabled(enabled);
    m_createChat->setEnabled(enabled);
    m_lock->setEnabled(enabled);
}

int MainMenu::entriesWidth() const
{
    return sizeHint().width();
}

void MainMenu::resizeEvent(QResizeEvent* event)
{
    QMenuBar::resizeEvent(event);
    // Where the last entry ends at the usual spacing (entries past the bar's
    // end would go behind its extension button).
    if (!m_compact && !actions().isEmpty())
        m_roomyWidth = actionGeometry(actions().constLast()).right() + 1;
    const bool compact = m_roomyWidth > width();
    if (compact == m_compact)
        return;
    m_compact = compact;
    setProperty("compact", compact);
    style()->unpolish(this);
    style()->polish(this);
}

void MainMenu::setServerActionsEnabled(bool enabled)
{
    m_devices->setEnabled(enabled);
    m_createChat->setEnabled(enabled);
}

void MainMenu::setHistoryActionsEnabled(bool enabled)
{
    for (QAction* action : qAsConst(m_history))
        action->setEnabled(enabled);
}
