#pragma once

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

class Message;
class QNetworkAccessManager;

// The record the service keeps of one running upload or download of a file
// message's attachment, from its request until its report; Upload and
// Download carry the rest of each direction. It reports to its message
// exactly once (finished, failed or canceled) and then emits done(); the
// service drops it there.
class TransferRecord : public QObject
{
    Q_OBJECT
public:
    TransferRecord(QNetworkAccessManager* manager, const QString& baseUrl, const QString& fileId,
                 QSharedPointer<Message> message, QObject* parent = nullptr);
    ~TransferRecord() override;

    virtual void start() = 0;
    // Cancels: the transfer ends with its "canceled" report.
    virtual void abort();
    // Pauses without a report, keeping what arrived, until resume; false when
    // the transfer cannot pause (it then goes on or ends as it would).
    virtual bool suspend() { return false; }
    // Goes on from where suspend left it, through this manager.
    virtual void resume(QNetworkAccessManager* manager) { Q_UNUSED(manager) }

    QSharedPointer<Message> message() const { return m_message; }
    QNetworkAccessManager* manager() const { return m_manager; }
    bool isDone() const { return m_done; }

signals:
    void done();

protected:
    // Takes the reply of the running request (the previous one is released).
    void watch(QNetworkReply* reply);
    QNetworkReply* reply() const { return m_reply; }
    // The report for the errors both directions share ("canceled" given),
    // empty for the others.
    static QString commonErrorText(const QNetworkReply* reply, const QString& canceledText);
    // What went wrong with a reply that ended in an error, for the report:
    // "<reason> (<status>)" for a refusal by the service, else the
    // connection's own error text (a cut connection has a status of its own,
    // such as 206, that says nothing of the cut).
    static QString failureCause(const QNetworkReply* reply);
    // Hands progress to the message; the page and the store hear of it at
    // most a few times a second, and always when `force` is set.
    void reportProgress(float progress, qint64 transferredBytes, const QByteArray& iv, bool force = false);
    // Ends the transfer with an error, or with success when text is null.
    void finishWithError(const QString& text);
    void finishWithSuccess(const QString& filename);
    static QString translated(const char* text);

    QNetworkAccessManager* m_manager;
    const QString m_baseUrl;
    const QString m_fileId;
    const QSharedPointer<Message> m_message;
    bool m_aborted = false;

private:
    void end();

    QPointer<QNetworkReply> m_reply;
    QElapsedTimer m_sinceReport;
    bool m_done = false;
};
