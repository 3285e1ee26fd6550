/*
 * Drives client processes for the messaging tests by writing command lines to their stdin and
 * collecting the JSON records they print. Output is read while a wait runs the event loop: the
 * constructor's handlers append to the record list, and waitFor scans it from the mark that send
 * last set. A test therefore sends first and waits afterwards, and a client is ready for commands
 * only once its "ready" record has come. The free functions build on this to start the server,
 * sign clients up and open chats, and most of them report failure as 0 or an empty value.
 */
#include "tests/protocol/messaging/PeerProcess.h"

#include "model/Chat.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <sodium.h>
#include "tests/support/Waits.h"

PeerProcess::PeerProcess(const QString& program)
    : m_program(program)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
        // A read may end in the middle of a line, so the rest waits in m_pending: {"event":"rea
        // gives nothing until dy"} and its newline arrive. Lines that are not a JSON object parse
        // to an empty one and are dropped.
        m_pending += m_process.readAllStandardOutput();
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QJsonObject record = QJsonDocument::fromJson(m_pending.left(end)).object();
            m_pending.remove(0, end + 1);
            if (!record.isEmpty())
                m_records.append(record);
        }
    });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_stderr += m_process.readAllStandardError(); });
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &PeerProcess::onFinished);
}

void PeerProcess::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // Takes what is still unread in the pipe, since a sanitizer writes its report just before the
    // process ends.
    m_stderr += m_process.readAllStandardError();
    // AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer start their reports so.
    static const char* const kReports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"};
    QStringList found;
    for (const char* marker : kReports) {
        // Finds the first report of each kind and copies up to 2000 bytes from the start of its
        // line. With the marker at 60 and the last newline before it at 41, the copy starts at 42;
        // with no newline, lastIndexOf gives -1 and it starts at 0.
        const int at = m_stderr.indexOf(marker);
        if (at >= 0)
            found << QString::fromUtf8(m_stderr.mid(std::max(0, m_stderr.lastIndexOf('\n', at) + 1), 2000));
    }
    // A process ended by a signal counts as CrashExit, so m_killed keeps the test's own kill from
    // being reported as a crash. A sanitizer report found above still counts. The exit code has a
    // meaning only after a normal exit.
    if (status == QProcess::CrashExit && !m_killed)
        found << QStringLiteral("crashed");
    else if (status == QProcess::NormalExit && exitCode != 0)
        found << QStringLiteral("exit code %1").arg(exitCode);
    if (found.isEmpty())
        return;
    m_report = QStringLiteral("%1: %2").arg(m_program, found.join(QLatin1String("; ")));
    TestRegistry::addHelperFailure(m_report);
}

QString PeerProcess::events() const
{
    QByteArrayList kept;
    for (const QByteArray& line : m_stderr.split('\n')) {
        // Without the traffic (the keep-alive's too), and without the timing line each read of the test's own prints.
        const QByteArray trimmed = line.trimmed();
        if (!line.contains("Received:") && !line.contains("Sent:") && !line.contains("get history time")
            && trimmed != "Ping" && trimmed != "Pong" && !trimmed.isEmpty())
            kept << line.left(300);
    }
    // Keeps the last 120 lines: of 500 kept lines, those from index 380 on.
    return QString::fromUtf8(kept.mid(std::max(0, int(kept.size()) - 120)).join('\n'));
}

PeerProcess::~PeerProcess()
{
    // Ends the client while all members still exist, so onFinished can run and record a failure.
    // Left to QProcess's destructor, a running client would simply be killed.
    stop();
}

bool PeerProcess::start(const QString& login, quint16 port, const QString& caFile, const QStringList& extra)
{
    if (!m_dir.isValid())
        return false;
    // The records and the mark are reset together: an old mark would make waitFor skip the first
    // records of the new run.
    m_records.clear();
    m_mark = 0;
    m_stderr.clear();
    m_report.clear();
    m_killed = false;
    QStringList arguments{"--appdir", m_dir.path(), "--port", QString::number(port), "--ca", caFile, "--login",
                          login, "--password", login + QStringLiteral("-password")};
    // Only the real client is given a device key; another program gets just the common arguments.
    // If no key file is to be had, the option is left out.
    if (m_program == QStringLiteral(VARNO_PEER_BINARY)) {
        if (m_deviceKey.isEmpty())
            m_deviceKey = TestKeys::takeFile();
        if (!m_deviceKey.isEmpty())
            arguments << QStringLiteral("--device-key") << m_deviceKey;
    }
    m_process.start(m_program, arguments + extra);
    // True means only that the process runs. Sign-up goes on after this, so callers wait for
    // "ready" next.
    return m_process.waitForStarted(TestWait::kEvent);
}

void PeerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    if (!m_process.waitForFinished(TestWait::kEvent)) {
        // Set before the kill, because onFinished runs inside the wait below and reads it.
        m_killed = true;
        m_process.kill();
    }
    // Returns at once if the client has already quit by itself.
    m_process.waitForFinished(TestWait::kEvent);
}

void PeerProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_killed = true;
    m_process.kill();
    // Waiting here lets onFinished run before the call returns, so report() is up to date and the
    // client can be started again.
    m_process.waitForFinished(TestWait::kEvent);
}

void PeerProcess::send(const QByteArray& line)
{
    // The mark is set before the write, so the answer always lands behind it. With 7 records read
    // so far, later waits start at index 7.
    m_mark = m_records.size();
    m_process.write(line + '\n');
}

QList<qint64> PeerProcess::pageBlocks(qint64 chat, int* limit)
{
    // When no answer comes, the reply is an empty object: the list is empty and the limit becomes
    // 0.
    send("blocks " + QByteArray::number(chat));
    const QJsonObject reply = waitFor("blocks", field("chat_id", chat));
    QList<qint64> ids;
    for (const QJsonValue& id : reply["ids"].toArray())
        ids << id.toVariant().toLongLong();
    if (limit)
        *limit = reply["limit"].toInt();
    return ids;
}

QJsonObject PeerProcess::waitFor(const QString& event, const Match& match, int timeoutMs)
{
    QJsonObject found;
    // Each check scans again from the mark and returns the first match without moving the mark, so
    // a second wait for the same event finds the same record unless a send comes between. An empty
    // matcher accepts any record of that event; a time-out gives an empty object.
    TestNet::waitUntil([&] {
        for (const QJsonObject& r : m_records.mid(m_mark)) {
            if (r.value("event").toString() == event && (!match || match(r))) {
                found = r;
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return found;
}

QJsonObject PeerProcess::find(const QString& event, const Match& match) const
{
    // Unlike waitFor, this calls the matcher without testing it, so it must not be empty: an empty
    // std::function throws.
    for (const QJsonObject& r : m_records) {
        if (r.value("event").toString() == event && match(r))
            return r;
    }
    return {};
}

int PeerProcess::count(const QString& event, const Match& match) const
{
    return int(std::count_if(m_records.begin(), m_records.end(), [&](const QJsonObject& r) {
        return r.value("event").toString() == event && match(r);
    }));
}

PeerProcess::Match field(const char* key, const QJsonValue& value)
{
    // The matcher keeps the pointer, not a copy of the key, so the key must outlive it, as a
    // string literal does. The comparison includes the JSON type: the number 5 does not equal the
    // text "5".
    return [key, value](const QJsonObject& r) { return r.value(QLatin1String(key)) == value; };
}

QList<qint64> peerSends(ScriptProcess& server, const QString& from, const QString& to, int count, int size)
{
    // Earlier records are cleared so that an older "peer_texts" answer is not taken for this one.
    server.clearRecords();
    if (!server.command({{"cmd", "peer_texts"}, {"from", from}, {"to", to}, {"count", count}, {"size", size}}))
        return {};
    QList<qint64> ids;
    for (const QJsonValue& id : server.waitForRecord("peer_texts", TestWait::kEvent)["ids"].toArray())
        ids.append(id.toVariant().toLongLong());
    return ids;
}

QString startPeerServer(TestPki& pki, ScriptProcess& server, const QStringList& extra)
{
    // The CA has to exist before it can issue the server's certificate, and || keeps that order
    // and stops at the first failure.
    if (!pki.createCa("ca") || !pki.createServerCertificate("server", "ca", {"127.0.0.1"}))
        return QStringLiteral("no test certificates");
    if (!server.start("varno_server.py",
                      QStringList{"--cert", pki.certificatePath("server"), "--key", pki.keyPath("server")} + extra))
        return server.errorOutput();
    return {};
}

qint64 makeContacts(PeerProcess& from, qint64 fromId, PeerProcess& to, qint64 toId)
{
    constexpr int kActive = int(ChatStatus::Active);
    // Builds a matcher for this chat in the active state; a "chat" record with another status,
    // such as a pending request, does not end the wait.
    const auto active = [](qint64 chat) {
        return [chat](const QJsonObject& r) {
            return r["chat_id"].toVariant().toLongLong() == chat && r["status"].toInt() == kActive;
        };
    };
    from.send("add " + QByteArray::number(toId));
    // Takes the first "chat" record after the command as the new chat, so no news of another chat
    // may arrive in between.
    const qint64 chat = from.waitFor("chat")["chat_id"].toVariant().toLongLong();
    // The request reaches the other side, which accepts it by adding the asker in turn.
    if (chat == 0 || to.waitFor("chat", field("chat_id", chat)).isEmpty())
        return 0;
    to.send("add " + QByteArray::number(fromId));
    // Sending to one client moves only that client's mark. The asker's still stands at its own
    // "add", so its active record is found even if it came while the other side was being waited
    // for.
    if (to.waitFor("chat", active(chat)).isEmpty()
        || from.waitFor("chat", active(chat)).isEmpty())
        return 0;
    return chat;
}

QPair<qint64, qint64> signUpPair(PeerProcess& alice, PeerProcess& bob, quint16 port, const QString& caFile,
                                 const QStringList& aliceExtra, QString& error, quint16 alicePort)
{
    // An alicePort of 0 means the common port. Bob is not started when Alice fails to start.
    if (!alice.start("alice", alicePort ? alicePort : port, caFile, aliceExtra) || !bob.start("bob", port, caFile)) {
        error = QStringLiteral("a client did not start");
        return {};
    }
    // Sign-up derives the keys with Argon2 (seconds each).
    const QJsonObject bobReady = bob.waitFor("ready", {}, 2 * TestWait::kEvent);
    // Both clients run before either is waited for, so their key derivations overlap and the
    // second wait is often short.
    const QJsonObject aliceReady = alice.waitFor("ready", {}, 2 * TestWait::kEvent);
    if (aliceReady.isEmpty() || bobReady.isEmpty()) {
        error = QStringLiteral("no sign-up: ") + alice.errors() + bob.errors();
        return {};
    }
    return {aliceReady["user_id"].toVariant().toLongLong(), bobReady["user_id"].toVariant().toLongLong()};
}

qint64 startChatPair(PeerProcess& alice, PeerProcess& bob, quint16 port, const QString& caFile,
                     const QStringList& aliceExtra, QString& error, quint16 alicePort)
{
    const QPair<qint64, qint64> ids = signUpPair(alice, bob, port, caFile, aliceExtra, error, alicePort);
    // A failed sign-up returns 0 for both ids, so testing the first is enough; error already says
    // why.
    if (ids.first == 0)
        return 0;
    const qint64 chat = makeContacts(alice, ids.first, bob, ids.second);
    if (chat == 0)
        error = QStringLiteral("no chat between the clients");
    return chat;
}

qint64 chatWithScriptedPeer(PeerProcess& reader, const QString& login, ScriptProcess& server, const QString& caFile,
                           const QString& peerLogin, QString& error, const QStringList& extra)
{
    // The peer is made first, because the reader needs its user id for the "add" command.
    if (!server.command({{"cmd", "peer_user"}, {"login", peerLogin}})) {
        error = QStringLiteral("the server made no scripted peer");
        return 0;
    }
    const qint64 peer = server.waitForRecord("peer_user")["user_id"].toVariant().toLongLong();
    if (peer == 0 || !reader.start(login, server.port(), caFile, extra)
        || reader.waitFor("ready", {}, 2 * TestWait::kEvent).isEmpty()) {
        error = QStringLiteral("the reader did not sign up: ") + reader.errors();
        return 0;
    }
    reader.send("add " + QByteArray::number(peer));
    // A record of any status will do here, whereas makeContacts waits until the chat is active.
    const qint64 chat = reader.waitFor("chat")["chat_id"].toVariant().toLongLong();
    if (chat == 0)
        error = QStringLiteral("the reader did not see the chat: ") + reader.errors();
    return chat;
}

qint64 openChatWithScriptedPeer(PeerProcess& reader, const QString& login, ScriptProcess& server,
                                const QString& caFile, const QString& peerLogin, QString& error)
{
    const qint64 chat
        = chatWithScriptedPeer(reader, login, server, caFile, peerLogin, error, {QStringLiteral("--windows")});
    if (chat == 0)
        return 0;
    reader.send("window " + QByteArray::number(chat));
    // The chat exists by now, but without its window the result is still 0, so a caller that gets
    // an id can use the window at once.
    if (!reader.waitFor("window", field("chat_id", chat)).isEmpty())
        return chat;
    error = QStringLiteral("the reader's window of the chat did not open: ") + reader.errors();
    return 0;
}

QByteArray writeRandomFile(const QString& path, int size)
{
    QByteArray content(size, Qt::Uninitialized);
    // Fills the whole buffer, which is why it could be left uninitialized.
    randombytes_buf(content.data(), std::size_t(content.size()));
    QFile file(path);
    // A short write counts as a failure. The file is closed when the function returns, so the
    // caller can read it straight away. A size of 0 also gives an empty result, the same as an
    // error.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return content;
}
