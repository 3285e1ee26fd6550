#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

class QLockFile;

// Single-instance guard (placeholder until the guard work lands).
class Locker : public QObject
{
    Q_OBJECT
public:
    explicit Locker(const QString& lockFilePath, QObject* parent = nullptr);
    ~Locker() override;
    void setServerName(const QString& name) { m_serverName = name; }
    QString serverName() const { return m_serverName; }
    bool tryLock(int ms);
    bool listen();

public slots:
    void unlock();

signals:
    void ativate();

private:
    std::unique_ptr<QLockFile> m_lockFile;
    QString m_serverName = QStringLiteral("DefaultServerName");
    QLocalServer m_server;
};
