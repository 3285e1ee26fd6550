/*
 * Passes the sticker configuration to and from the account's row; with a storage thread, a read
 * waits for that thread while a write is only queued.
 */
#include "storage/account/AccountStickerConfig.h"

#include "core/ThreadCall.h"
#include "storage/account/AccountSecrets.h"

#include <QDebug>

QByteArray AccountStickerConfig::stickerConfig()
{
    if (!m_storageThread)
        return m_account.stickerConfig();
    QByteArray text;
    if (!runAndWait(m_storageThread, [this, &text] { text = m_account.stickerConfig(); }))
        qWarning() << "AccountStickerConfig: the stored configuration cannot be read";
    return text;
}

void AccountStickerConfig::saveStickerConfig(const QByteArray& config)
{
    if (!m_storageThread) {
        m_account.saveStickerConfig(config);
        return;
    }
    // config is captured by value because the caller's may be gone when the call runs; this object
    // must still exist then.
    QMetaObject::invokeMethod(
        m_storageThread, [this, config] { m_account.saveStickerConfig(config); }, Qt::QueuedConnection);
}
