#include "ui/main/ChatWindowRegistry.h"

#include "core/PlainText.h"
#include "ui/chat/ChatWindow.h"

#include <QDebug>
#include <QSettings>

namespace {
const char kArray[] = "chatWindows";
} // namespace

ChatWindowRegistry::ChatWindowRegistry(QString settingsPath, QObject* parent)
    : QObject(parent)
    , m_settingsPath(std::move(settingsPath))
{
}

ChatWindowRegistry::~ChatWindowRegistry()
{
    for (ChatWindow* window : takeAll())
        delete window;
}

ChatWindow* ChatWindowRegistry::find(const Chat& chat) const
{
    if (chat.getId() != 0)
        return m_byChat.value(chat.getId()).data();
    return m_byUser.value(chat.getUserId()).data();
}

ChatWindow* ChatWindowRegistry::findById(uint chatId) const
{
    return m_byChat.value(chatId).data();
}

QList<ChatWindow*> ChatWindowRegistry::windows() const
{
    QList<ChatWindow*> live;
    for (const QPointer<ChatWindow>& window : m_byChat)
        if (window)
            live.append(window.data());
    return live;
}

ChatWindow* ChatWindowRegistry::create(const QSharedPointer<Chat>& chat)
{
    auto* window = new ChatWindow(chat);
    emit windowCreated(window);
    const uint chatId = chat->getId();
    restoreState(*window, chatId);
    if (chatId != 0)
        m_byChat.insert(chatId, window);
    if (!chat->isGroup())
        m_byUser.insert(chat->getUserId(), window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Sent from the window's destructor, with its final state.
    connect(window, &ChatWindow::closed, this, [this, window](const ChatWindowInfo& info) {
        remove(*window, info);
        emit windowClosed();
    });
    m_lastChatId = chatId;
    return window;
}

void ChatWindowRegistry::adopt(const QSharedPointer<Chat>& chat)
{
    if (!chat || chat->isGroup() || chat->getId() == 0)
        return;
    const QPointer<ChatWindow> window = m_byUser.value(chat->getUserId());
    if (!window || window->getChat() == chat || window->getChat()->getId() != 0)
        return;
    window->setChat(chat);
    m_byChat.insert(chat->getId(), window);
}

void ChatWindowRegistry::restoreState(ChatWindow& window, uint chatId) const
{
    const auto saved = m_infos.constFind(chatId);
    if (saved != m_infos.cend()) {
        window.restoreGeometry(saved->geometry);
        window.setSplitterState(saved->splitterState);
        window.setStickerSplitterState(saved->stickerSplitterState);
        window.restoreText(saved->text, saved->editingMessage);
        window.setLastWarnedTime(saved->lastTrustWarningTime);
        return;
    }
    // Cascade from the window created last, open or not.
    const QPointer<ChatWindow> last = m_byChat.value(m_lastChatId);
    if (last) {
        window.restoreGeometry(last->saveGeometry());
        window.move(last->pos() + QPoint(20, 20));
    } else if (m_infos.contains(m_lastChatId)) {
        window.restoreGeometry(m_infos.value(m_lastChatId).geometry);
        window.move(window.pos() + QPoint(20, 20));
    }
}

void ChatWindowRegistry::remove(const ChatWindow& window, const ChatWindowInfo& info)
{
    const QSharedPointer<Chat>& chat = window.getChat();
    if (!chat)
        return;
    qDebug() << "removeWidget" << chat->getId();
    if (chat->getId() != 0) {
        m_infos.insert(chat->getId(), info);
        if (m_byChat.value(chat->getId()).data() == &window)
            m_byChat.remove(chat->getId());
    }
    if (!chat->isGroup() && m_byUser.value(chat->getUserId()).data() == &window)
        m_byUser.remove(chat->getUserId());
}

void ChatWindowRegistry::updateInfos()
{
    for (auto it = m_byChat.cbegin(); it != m_byChat.cend(); ++it) {
        const ChatWindow* window = it.value().data();
        if (!window)
            continue;
        ChatWindowInfo info;
        info.geometry = window->saveGeometry();
        info.isOpen = true;
        info.isMinimized = window->isMinimized();
        info.hasFocus = window->isActiveWindow();
        info.splitterState = window->getSplitterState();
        info.stickerSplitterState = window->getStickerSplitterState();
        info.lastTrustWarningTime = window->getLastWarnedTime();
        m_infos.insert(it.key(), info);
    }
}

QList<ChatWindow*> ChatWindowRegistry::takeAll()
{
    QList<ChatWindow*> all;
    for (const QPointer<ChatWindow>& window : m_byChat.values() + m_byUser.values()) {
        if (window && !all.contains(window.data())) {
            disconnect(window.data(), nullptr, this, nullptr);
            all.append(window.data());
        }
    }
    m_byChat.clear();
    m_byUser.clear();
    return all;
}

void ChatWindowRegistry::closeAll()
{
    for (ChatWindow* window : takeAll())
        window->deleteLater();
    // The next account may have a chat of the same id: unsent texts and
    // edits of this one must never reach it.
    for (ChatWindowInfo& info : m_infos) {
        PlainText::release(info.text);
        info.editingMessage.reset();
    }
}

void ChatWindowRegistry::save()
{
    updateInfos();
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    settings.remove(QLatin1String(kArray));
    settings.beginWriteArray(QLatin1String(kArray));
    int index = 0;
    for (auto it = m_infos.cbegin(); it != m_infos.cend(); ++it) {
        settings.setArrayIndex(index++);
        settings.setValue(QStringLiteral("isMinimized"), it->isMinimized);
        settings.setValue(QStringLiteral("hasFocus"), it->hasFocus);
        settings.setValue(QStringLiteral("id"), it.key());
        settings.setValue(QStringLiteral("geometry"), it->geometry);
        settings.setValue(QStringLiteral("hkl"), int(it->hkl));
        settings.setValue(QStringLiteral("splitterState"), it->splitterState);
        settings.setValue(QStringLiteral("stickerSplitterState"), it->stickerSplitterState);
        settings.setValue(QStringLiteral("isOpen"), it->isOpen);
        settings.setValue(QStringLiteral("lastTrustWarningTime"), it->lastTrustWarningTime);
    }
    settings.endArray();
}

void ChatWindowRegistry::load()
{
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    const int count = settings.beginReadArray(QLatin1String(kArray));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        ChatWindowInfo info;
        info.geometry = settings.value(QStringLiteral("geometry")).toByteArray();
        info.hkl = settings.value(QStringLiteral("hkl")).toUInt();
        info.splitterState = settings.value(QStringLiteral("splitterState")).toByteArray();
        info.stickerSplitterState = settings.value(QStringLiteral("stickerSplitterState")).toByteArray();
        info.isOpen = settings.value(QStringLiteral("isOpen")).toBool();
        info.isMinimized = settings.value(QStringLiteral("isMinimized")).toBool();
        info.hasFocus = settings.value(QStringLiteral("hasFocus")).toBool();
        info.lastTrustWarningTime = settings.value(QStringLiteral("lastTrustWarningTime")).toLongLong();
        m_infos.insert(settings.value(QStringLiteral("id")).toLongLong(), info);
    }
    settings.endArray();
}
