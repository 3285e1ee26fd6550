/*
 * Copies messages between the account database and a separate keyed file. Export runs through
 * exportTo, which checks its preconditions and deletes the file when writeFile reports failure;
 * import reads the file row by row and creates the messages inside one account transaction. The
 * file numbers statuses in its own way, and two mapping functions translate in each direction.
 * Either way a row that cannot be stored is left out of the count, while a failed commit sets the
 * count to 0 and fills in the error.
 */
#include "storage/export/HistoryExport.h"

#include "core/SecureBuffer.h"
#include "model/Message.h"
#include "storage/database/Database.h"
#include "storage/export/ExportConnection.h"
#include "storage/messages/MessageTable.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("HistoryExport", text);
}

// Statuses other than these three are written as 0, which importFrom passes over, so such a
// message is in the file but does not come back from it.
int exportedStatus(int status)
{
    switch (status) {
    case Message::Sent: return 1;
    case Message::Delivered: return 2;
    case Message::Read: return 3;
    default: return 0;
    }
}

int importedStatus(int status)
{
    switch (status) {
    case 1: return Message::Sent;
    case 2: return Message::Delivered;
    case 3: return Message::Read;
    default: return 0;
    }
}

} // namespace

bool HistoryExport::looksEncrypted(const QString& path)
{
    QFile file(path);
    // A header test and no more: a missing or empty file gives false, and any other content that
    // lacks the plain SQLite header gives true.
    return file.open(QIODevice::ReadOnly) && file.size() > 0 && !file.read(16).startsWith("SQLite format 3");
}

HistoryExport::Result HistoryExport::exportTo(const QString& path, const SecureBuffer& passphrase)
{
    Result result;
    const QString cannotCreate = tr("Can not create database %0").arg(path);
    if (passphrase.isEmpty()) {
        result.error = tr("An empty password would leave the history unencrypted; choose a password");
        return result;
    }
    if (!m_account.isOpen()) {
        result.error = cannotCreate;
        return result;
    }
    // writeFile has closed its connection by the time it returns, so the removal also works on
    // platforms that refuse to delete an open file.
    if (!writeFile(path, passphrase, result))
        QFile::remove(path);
    return result;
}

bool HistoryExport::writeFile(const QString& path, const SecureBuffer& passphrase, Result& result)
{
    const QString cannotCreate = tr("Can not create database %0").arg(path);
    {
        // The block ends the connection before looksEncrypted reads the file. The queries are
        // declared after it and so are destroyed first, leaving nothing in use when the connection
        // is removed.
        ExportConnection file;
        // An old file has to go first: it may be keyed with another passphrase or already hold a
        // messages table, and then CREATE TABLE would fail.
        if (QFile::exists(path) && !QFile::remove(path)) {
            result.error = cannotCreate;
            return false;
        }
        QSqlQuery create(file.db());
        if (!file.open(path, passphrase)
            || !create.exec(QStringLiteral(
                "CREATE TABLE messages (  text BLOB, datetime INTEGER, from_id INTEGER, chat_id INTEGER, id INTEGER "
                "UNIQUE, lifetime INTEGER, status TINYINT, is_chat_event TINYINT, is_edited TINYINT,is_verified "
                "TINYINT);"))) {
            result.error = cannotCreate;
            return false;
        }
        QSqlQuery rows(m_account.connection());
        if (!rows.exec(QStringLiteral("SELECT text,date,from_id,chat_id,server_msg_id,lifetime,status,is_system,"
                                      "is_edited,is_verified FROM messages WHERE server_msg_id > 0"))) {
            result.error = cannotCreate;
            return false;
        }
        // One transaction around all inserts spares a commit for each row.
        file.db().transaction();
        QSqlQuery insert(file.db());
        insert.prepare(QStringLiteral("INSERT INTO messages ( text,datetime,from_id,chat_id,id,lifetime,status,"
                                      "is_chat_event,is_edited,is_verified ) VALUES (?,?,?,?,?,?,?,?,?,?)"));
        while (rows.next()) {
            // The account keeps text as Base64, the file as raw bytes; importFrom hands those
            // bytes on unchanged.
            insert.addBindValue(QByteArray::fromBase64(rows.value(0).toByteArray()));
            // Values are bound by position, so the SELECT and the INSERT must list their columns
            // in the same order.
            for (int column = 1; column < 6; ++column)
                insert.addBindValue(rows.value(column));
            insert.addBindValue(exportedStatus(rows.value(6).toInt()));
            // Flags become exactly 0 or 1; a null reads as 0.
            for (int column = 7; column < 10; ++column)
                insert.addBindValue(rows.value(column).toInt() != 0 ? 1 : 0);
            if (insert.exec())
                ++result.count;
            else
                qDebug() << "HistoryExport:" << insert.lastError().text() << "server id" << rows.value(4);
        }
        if (!file.db().commit()) {
            result.count = 0;
            result.error = cannotCreate;
            return false;
        }
    }
    // The file must not be readable without the passphrase.
    if (looksEncrypted(path))
        return true;
    // Drops the count too, as the caller now deletes the file those rows went into.
    result = Result();
    result.error = cannotCreate;
    return false;
}

HistoryExport::Result HistoryExport::importFrom(const QString& path, const SecureBuffer& passphrase)
{
    Result result;
    ExportConnection file;
    // The existence check comes first because opening would create an empty file at a mistyped
    // path.
    if (!QFile::exists(path) || !file.open(path, passphrase)) {
        result.error = tr("Can not open file %0").arg(path);
        return result;
    }
    QSqlQuery rows(file.db());
    // The first read whose outcome is checked, so a wrong passphrase shows here and not in open.
    if (!rows.exec(QStringLiteral("SELECT text,datetime,from_id,chat_id,id,lifetime,status,is_chat_event,is_edited "
                                  "FROM messages"))) {
        result.error = tr("Incorrect password or file %0 is corrupted").arg(path);
        return result;
    }
    Database::Transaction transaction(m_account);
    while (rows.next()) {
        const int status = importedStatus(rows.value(6).toInt());
        if (status == 0)
            continue;
        // Counted before the duplicate check: 10 rows with a known status, 4 of them already
        // stored, give a totalCount of 10 and a count of 6.
        ++result.totalCount;
        const quint64 serverId = rows.value(4).toULongLong();
        // The lookup goes by server id alone, whatever the chat. Its fallback of 1 treats a failed
        // lookup as already stored, which skips the row instead of risking a duplicate.
        if (serverId == 0
            || m_account.selectPrepared<int>(QStringLiteral("SELECT count(*) FROM messages WHERE server_msg_id = ?"),
                                             1, {serverId})
                != 0)
            continue;
        NewMessage row;
        row.chatId = rows.value(3).toLongLong();
        row.text = rows.value(0).toByteArray();
        row.date = rows.value(1).toLongLong();
        row.status = status;
        row.serverId = serverId;
        row.lifetime = rows.value(5).toUInt();
        row.fromId = rows.value(2).toLongLong();
        row.system = rows.value(7).toInt() != 0;
        row.edited = rows.value(8).toInt() != 0;
        row.verified = false;
        std::unique_ptr<Message> stored(m_messages.create(row));
        if (stored)
            ++result.count;
    }
    if (const Database::CommitResult stored = transaction.commit(); !stored.ok()) {
        result.count = 0;
        result.error = tr("The history could not be stored: %0").arg(stored.error);
    }
    return result;
}
