#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

class QLocalSocket;
class QLockFile;

// Single-instance guard: a lock file in the program folder says that a copy
// runs, and a local server lets a second copy knock at the running one. A knock
// is the connection itself; the running copy answers it with ativate().
class Locker : public QObject
{
    Q_OBJECT
public:
    enum class StartResult { Locked, Activated, NoAnswer };

    explicit Locker(const QString& lockFilePath, QObject* parent = nullptr);
    ~Locker() override;

    // The server name of an installation: lower-case hex MD4 of the UTF-8
    // program path (QCoreApplication::applicationFilePath()).
    static QString serverNameFor(const QString& programPath);

    void setServerName(const QString& name);
    QString serverName() const;

    // True when this copy now holds the lock file.
    bool tryLock(int ms);
    bool isLocked() const;
    // Starts the local server. The copy holding the lock first removes a
    // server name left behind by a copy that was killed; the socket is open to
    // the current user only.
    bool listen();

    // The start-up loop: tryLock(1000); while another copy holds the lock,
    // knock with the probe (waiting 1000 ms) and try the lock again, at most
    // maxKnocks times. Locked: continue the start-up; Activated: a running copy
    // answered; NoAnswer: the lock stayed taken and nobody answered.
    StartResult lockOrActivate(QLocalSocket* probe, int maxKnocks = 61);

    // Closes the local server and frees the lock file: after this another
    // copy starts as the only one.
    void release();

public slots:
    void unlock();
    void acceptConnection();
    void readData();

signals:
    void ativate();
    void newData(QString data);

private:
    std::unique_ptr<QLockFile> m_lockFile;
    QString m_serverName;
    QLocalServer m_server;
};
