#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include "tests/support/Waits.h"

class ScriptProcess;
class TestPki;

// One client (tests/protocol/messaging/messaging_peer) with its own program
// folder, database and session; its JSON records arrive on stdout. A client
// that ends with a sanitizer's report, a crash or a failing exit code (other
// than through kill()) fails the test run (TestRegistry::addHelperFailure).
class PeerProcess : public QObject
{
public:
    using Match = std::function<bool(const QJsonObject&)>;

    // The client program; another one only for the tests of this class.
    explicit PeerProcess(const QString& program = QStringLiteral(VARNO_PEER_BINARY));
    ~PeerProcess() override;

    // Signs up as `login` (password login + "-password"); extra arguments such
    // as "--sign-in" or "--resume" change how it logs in. A restart keeps the
    // folder. The client's device key is a pair made earlier in the test run
    // (TestKeys), the same one for every start of this client.
    bool start(const QString& login, quint16 port, const QString& caFile, const QStringList& extra = {});
    // Quits and waits for the process to end.
    void stop();
    // Ends the process at once (SIGKILL), as a crash or a power cut would.
    void kill();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString folder() const { return m_dir.path(); }

    // Later waits look only at what comes after the command.
    void send(const QByteArray& line);
    QJsonObject waitFor(const QString& event, const Match& match = {}, int timeoutMs = TestWait::kEvent);
    // Any record so far, also before the last command.
    QJsonObject find(const QString& event, const Match& match) const;
    int count(const QString& event, const Match& match) const;
    // Every record so far, in the order they came.
    QList<QJsonObject> records() const { return m_records; }
    QString errors() const { return QString::fromUtf8(m_stderr.right(3000)); }
    // The end of the client's log without its traffic (what it sent and
    // received), each line cut short: why a connection ended, say.
    QString events() const;
    // Whether the running client has written `text` on stderr (its log).
    bool printed(const QByteArray& text) const { return m_stderr.contains(text); }
    // What the last run reported when it ended (empty: nothing).
    QString report() const { return m_report; }
    // The server ids of the blocks on the open page of `chat`, top to bottom;
    // `limit`, when given, gets the most blocks the page keeps.
    QList<qint64> pageBlocks(qint64 chat, int* limit = nullptr);

private:
    void onFinished(int exitCode, QProcess::ExitStatus status);

    QString m_program;
    QString m_report;
    QString m_deviceKey;
    bool m_killed = false;
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_stderr;
    QList<QJsonObject> m_records;
    int m_mark = 0;
};

// A record matcher: the record's `key` equals `value`.
PeerProcess::Match field(const char* key, const QJsonValue& value);

// Writes a file of `size` random bytes; its content, empty when it could not be written.
QByteArray writeRandomFile(const QString& path, int size);

// Starts the test server with a certificate of a new test CA ("ca", "server")
// and the extra arguments; empty on success, else why not.
QString startPeerServer(TestPki& pki, ScriptProcess& server, const QStringList& extra = {});

// A peer played by the running test server (peer_user) sends `count` texts
// of `size` letters ("<n>:" first) to `to`: their server ids, empty when the
// server did not report them.
QList<qint64> peerSends(ScriptProcess& server, const QString& from, const QString& to, int count, int size);

// Signs `reader` up as `login` on the running test server (with the extra
// arguments), has the server make a scripted peer `peerLogin` and adds it:
// the chat's id, or 0 with `error` saying what failed.
qint64 chatWithScriptedPeer(PeerProcess& reader, const QString& login, ScriptProcess& server, const QString& caFile,
                           const QString& peerLogin, QString& error, const QStringList& extra = {});

// Signs `reader` up as `login` on the running test server with its
// conversation windows (`--windows`), has the server make a scripted peer
// `peerLogin` and opens the reader's window of their chat: the chat's id, or 0
// with `error` saying what failed.
qint64 openChatWithScriptedPeer(PeerProcess& reader, const QString& login, ScriptProcess& server,
                                const QString& caFile, const QString& peerLogin, QString& error);

// Signs up Alice and Bob on the running test server (`aliceExtra` goes to
// Alice's command line; Alice connects to `alicePort` when it is given): their
// user ids, or 0 with `error` saying what failed.
QPair<qint64, qint64> signUpPair(PeerProcess& alice, PeerProcess& bob, quint16 port, const QString& caFile,
                                 const QStringList& aliceExtra, QString& error, quint16 alicePort = 0);

// Signs up Alice and Bob as signUpPair does (a relay in front of the server
// may take Alice's `alicePort`); Alice asks Bob to be her contact and Bob
// accepts, both clients seeing the active chat; its id, or 0 with `error`
// saying what failed.
qint64 startChatPair(PeerProcess& alice, PeerProcess& bob, quint16 port, const QString& caFile,
                     const QStringList& aliceExtra, QString& error, quint16 alicePort = 0);

// `from` asks `to` (user id toId, from's user id fromId) to be a contact and
// `to` accepts: the chat's id once both see it active, 0 when they do not.
qint64 makeContacts(PeerProcess& from, qint64 fromId, PeerProcess& to, qint64 toId);
