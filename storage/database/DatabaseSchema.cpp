#include "storage/database/DatabaseSchema.h"

namespace {

const QString kOwedReportsTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS owed_reports (chat_id INTEGER NOT NULL, server_msg_id INTEGER NOT NULL, "
    "delivered INTEGER NOT NULL DEFAULT 0, read INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (chat_id, server_msg_id));");

} // namespace

const QVector<DatabaseSchema::Table>& DatabaseSchema::tables()
{
    static const QVector<Table> list = {
        {QStringLiteral("keys"), {
            QStringLiteral("CREATE TABLE keys (id integer PRIMARY KEY NOT NULL, rsa_private_key BLOB,Ed25519_private_key BLOB,Ed25519_public_key BLOB);"),
            QStringLiteral("INSERT INTO keys (id) VALUES (0);")}},
        {QStringLiteral("devices"), {
            QStringLiteral("CREATE TABLE devices (user_id INTEGER NOT NULL,device_id INTEGER PRIMARY KEY NOT NULL, public_key TEXT );"),
            QStringLiteral("CREATE INDEX user_id_index ON devices ( user_id ASC )")}},
        {QStringLiteral("logs"), {
            QStringLiteral("CREATE TABLE logs (id INTEGER PRIMARY KEY,timestamp TIMESTAMP NOT NULL DEFAULT (datetime('now','localtime')),log_message BLOB );"),
            QStringLiteral("CREATE INDEX timestamp_index ON logs ( timestamp DESC )")}},
        {QStringLiteral("image_cache"), {
            QStringLiteral("CREATE TABLE image_cache (image_hash TEXT NOT NULL, data BLOB, timestamp TIMESTAMP NOT NULL DEFAULT (datetime('now','localtime')),id INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE);"),
            QStringLiteral("CREATE INDEX hash_index ON image_cache ( image_hash ASC )"),
            QStringLiteral("CREATE INDEX timestamp_index ON image_cache ( timestamp ASC )")}},
        {QStringLiteral("image_cache_proxy"), {
            QStringLiteral("CREATE TABLE image_cache_proxy (image_cache_id INTEGER, cache_number INTEGER, message_id INTEGER, UNIQUE(cache_number, message_id));"),
            QStringLiteral("CREATE INDEX message_id_index ON image_cache_proxy ( message_id ASC )"),
            QStringLiteral("CREATE INDEX image_cache_id_index ON image_cache_proxy ( image_cache_id ASC )")}},
        {QStringLiteral("users"), {
            QStringLiteral("CREATE TABLE users (user_id INTEGER PRIMARY KEY NOT NULL,nickname VARCHAR(255), login VARCHAR(255),device_key_hashes VARCHAR(255),trust_signature BLOB,signing_key BLOB );")}},
        {QStringLiteral("my_account"), {
            QStringLiteral("CREATE TABLE my_account (id INTEGER UNIQUE NOT NULL,user_id INTEGER,device_id INTEGER,login VARCHAR(255),sticker_config BLOB );")}},
        {QStringLiteral("chats"), {
            QStringLiteral("CREATE TABLE chats (chat_id INTEGER INTEGER PRIMARY KEY NOT NULL,name VARCHAR(255), custom_name VARCHAR(255),last_active INTEGER, messages_lifetime INTEGER, mute INTEGER, users TEXT, status integer, is_group integer, former_users TEXT,oldest_sync_msg_id integer,newest_messages_event_id integer );")}},
        {QStringLiteral("messages"), {
            QStringLiteral("CREATE TABLE messages (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, text BLOB, date INTEGER, from_id INTEGER, chat_id INTEGER, server_msg_id INTEGER UNIQUE, virtual_server_msg_id INTEGER, is_file integer, upper_text TEXT, file_progress INTEGER, file_path VARCHAR(255), lifetime INTEGER, status INTEGER, timestamp INTEGER,lastiv BLOB, transferred_bytes INTEGER,is_system INTEGER, is_edited INTEGER,is_verified INTEGER,image_cache_id INTEGER, last_error_string TEXT);"),
            QStringLiteral("CREATE INDEX contact_server_id_index ON messages ( chat_id ASC, server_msg_id  DESC ) "),
            QStringLiteral("CREATE INDEX contact_virtual_server_msg_id_index ON messages ( chat_id ASC, virtual_server_msg_id  DESC )"),
            QStringLiteral("CREATE INDEX contact_date_index ON messages ( chat_id ASC, date  DESC )"),
            QStringLiteral("CREATE INDEX chat_id_from_status_index ON messages ( chat_id ASC, from_id ASC, status  ASC )")}},
        {QStringLiteral("gaps"), {
            QStringLiteral("CREATE TABLE gaps (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, start_id integer, end_id integer, contact_id integer);")}},
        // Messages no connection carries: their ids stay gaps that no history request asks for again.
        {QStringLiteral("skipped_messages"), {
            QStringLiteral("CREATE TABLE skipped_messages (chat_id INTEGER NOT NULL, server_msg_id INTEGER NOT NULL, PRIMARY KEY (chat_id, server_msg_id));")}},
        // Messages that came but do not decrypt on this device (no key was
        // made for it): held as the skipped ones are, never asked for again.
        {QStringLiteral("unreadable_messages"), {
            QStringLiteral("CREATE TABLE IF NOT EXISTS unreadable_messages (chat_id INTEGER NOT NULL, server_msg_id INTEGER NOT NULL, PRIMARY KEY (chat_id, server_msg_id));")}},
        // The delivered and read reports the server has not taken yet
        // (delivered: 1 owed; read: 2 owed, 1 owed once the user reads past
        // a skipped message, 0 none).
        {QStringLiteral("owed_reports"), {kOwedReportsTable}},
        // A digest of each encrypted text an own message went out with, kept
        // until the message has its server id (SentTextTable).
        {QStringLiteral("sent_texts"), {
            QStringLiteral("CREATE TABLE IF NOT EXISTS sent_texts (digest BLOB NOT NULL, local_id INTEGER NOT NULL, PRIMARY KEY (digest, local_id));")}},
        // The newest event applied to each message: an older one replayed changes nothing.
        {QStringLiteral("applied_message_events"), {
            QStringLiteral("CREATE TABLE applied_message_events (chat_id INTEGER NOT NULL, server_msg_id INTEGER NOT NULL, event_id INTEGER NOT NULL, PRIMARY KEY (chat_id, server_msg_id));")}},
    };
    return list;
}

const QStringList& DatabaseSchema::upgradeStatements()
{
    static const QStringList list = {
        QStringLiteral("CREATE INDEX contact_server_id_index ON messages ( chat_id ASC, server_msg_id  DESC ) "),
        QStringLiteral("CREATE INDEX chat_id_from_status_index ON messages ( chat_id ASC, from_id ASC, status  ASC )"),
        QStringLiteral("CREATE INDEX contact_virtual_server_msg_id_index ON messages ( chat_id ASC, virtual_server_msg_id  DESC )"),
        QStringLiteral("CREATE INDEX contact_date_index ON messages ( chat_id ASC, date  DESC )"),
        QStringLiteral("CREATE INDEX user_id_index ON devices ( user_id ASC )"),
        QStringLiteral("DROP TABLE image_cache"),
        QStringLiteral("UPDATE messages SET image_cache_id = NULL"),
        QStringLiteral("ALTER TABLE messages ADD COLUMN is_system INTEGER"),
        QStringLiteral("ALTER TABLE messages ADD COLUMN file_path VARCHAR(255)"),
        QStringLiteral("ALTER TABLE messages ADD COLUMN last_error_string TEXT"),
        QStringLiteral("ALTER TABLE messages ADD COLUMN lastiv BLOB"),
        QStringLiteral("ALTER TABLE messages ADD COLUMN transferred_bytes INTEGER"),
        QStringLiteral("ALTER TABLE messages ADD COLUMN is_edited INTEGER"),
        QStringLiteral("ALTER TABLE messages ADD COLUMN is_verified INTEGER"),
        QStringLiteral("ALTER TABLE messages ADD COLUMN image_cache_id INTEGER"),
        QStringLiteral("ALTER TABLE keys ADD COLUMN Ed25519_private_key BLOB"),
        QStringLiteral("ALTER TABLE keys ADD COLUMN Ed25519_public_key BLOB"),
        QStringLiteral("ALTER TABLE users ADD COLUMN trust_signature BLOB"),
        QStringLiteral("ALTER TABLE users ADD COLUMN signing_key BLOB"),
        QStringLiteral("ALTER TABLE my_account ADD COLUMN sticker_config BLOB"),
        QStringLiteral("UPDATE messages SET is_verified = 1"),
        QStringLiteral("DELETE FROM messages WHERE is_system = 1"),
        QStringLiteral("CREATE TABLE gaps2 (id integer PRIMARY KEY AUTOINCREMENT NOT NULL, start_id integer, end_id integer, contact_id integer); "),
        QStringLiteral("INSERT INTO gaps2 SELECT * FROM gaps; "),
        QStringLiteral("DROP TABLE gaps "),
        QStringLiteral("ALTER TABLE gaps2 RENAME TO gaps;"),
        QStringLiteral("ALTER TABLE users ADD COLUMN device_key_hashes VARCHAR(255)"),
    };
    return list;
}

const QVector<DatabaseSchema::MovedTable>& DatabaseSchema::movedTables()
{
    static const QVector<MovedTable> list = {
        // The skipped messages' read reports, owed once the user reads past them.
        {QStringLiteral("skipped_unread"),
         QStringLiteral("INSERT OR IGNORE INTO owed_reports (chat_id, server_msg_id, delivered, read) "
                        "SELECT chat_id, server_msg_id, 0, 1 FROM skipped_unread")},
    };
    return list;
}

const QStringList& DatabaseSchema::indexStatements()
{
    static const QStringList list = {
        // Unsent own messages (status Sending) and unreported received ones (status Sent) of one chat.
        QStringLiteral("CREATE INDEX IF NOT EXISTS chat_status_index ON messages ( chat_id ASC, status ASC, from_id ASC )"),
        // The in-chat text search reads a chat's texts from the newest down
        // here, without the messages' rows.
        QStringLiteral("CREATE INDEX IF NOT EXISTS chat_search_index ON messages ( chat_id ASC, server_msg_id DESC, upper_text )"),
        // The owed reports that owe a read (OwedReportTable): a chat's are found
        // without its many rows that owe only their delivery, which stay out.
        QStringLiteral("CREATE INDEX IF NOT EXISTS owed_read_index ON owed_reports ( chat_id, read, server_msg_id ) WHERE read <> 0"),
        // The texts a message went out with, by the message: dropped when it
        // takes its id, is given up or deleted, and looked up for each send
        // refused as already sent.
        QStringLiteral("CREATE INDEX IF NOT EXISTS sent_texts_local_id_index ON sent_texts ( local_id )"),
        // The pictures unused for a month, which every open drops (the index
        // the first files were made with on this column has a name another
        // table's took first: those never got it).
        QStringLiteral("CREATE INDEX IF NOT EXISTS image_cache_time_index ON image_cache ( timestamp )"),
    };
    return list;
}
