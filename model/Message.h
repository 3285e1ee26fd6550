#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <atomic>

class Chat;
class QTimer;

// One chat message. Lives in the thread that created it (the worker thread);
// the conversation window reads it and sets a few fields from the GUI thread,
// so every field is atomic or guarded by the mutex. Timers are made and
// started only in the message's own thread.
class Message : public QObject
{
    Q_OBJECT
public:
    enum Status { Deleted = -10, Error = -1, Uploading = 1, Sending = 2, Sent = 3, Delivered = 4, Read = 5 };
    Q_ENUM(Status)

    // The largest interval a QTimer runs, in milliseconds.
    static constexpr qint64 kMaxTimerInterval = 2147483647;
    static constexpr quint32 kChainLinkSeconds = 2147483;

    explicit Message(const qulonglong& localId = 0, QObject* parent = nullptr);
    ~Message() override;

    static QByteArray getFileMarker();
    // The text shown for a message; chat events become sentences.
    static QString getDisplayText(const QSharedPointer<Message>& message, const Chat* chat);

    quint64 getId() const { return m_id.load(); }
    quint32 getChatId() const { return m_chatId.load(); }
    quint32 getFromId() const { return m_fromId.load(); }
    Status getStatus() const { return Status(m_status.load()); }
    quint32 getDeathTime() const { return m_deathTime.load(); }
    bool isDeathTimerStarted() const { return m_deathTimerStarted.load(); }
    QString getFilePath() const;
    QString getFileName() const;
    QString getFileIcon() const;
    QString getLastError() const;
    QByteArray getLastIv() const;
    qint64 getTransferredBytes() const { return m_transferredBytes.load(); }
    QString getEncryptedText() const;
    QString getSystemText() const;
    QJsonArray getVolumePeaks() const;
    int getDuration() const { return m_duration.load(); }
    QByteArray getText() const;
    // The send time on the local clock (stored dates are on the server's clock).
    QDateTime getDate() const;
    QDateTime getStoredDate() const;
    quint64 getServerId(bool realOnly = false) const;
    quint64 getVirtualServerId() const { return m_virtualServerId.load(); }
    float getProgress() const { return m_progress.load(); }
    // The whole file is here (download) or with the service (upload). A
    // transfer that ended in an error is not, whatever progress it stored.
    bool isFileTransferFinished() const { return getProgress() >= 1.0f && getLastError().isEmpty(); }
    // A finished file whose local copy is still there, whole.
    bool hasLocalFile() const;
    bool isFile() const { return m_fileMessage.load(); }
    bool isTransferring() const { return m_transferring.load(); }
    // The transfer is paused until the server connection is back.
    bool isTransferWaiting() const { return m_transferWaiting.load(); }
    bool isSystem() const { return m_system.load(); }
    bool isEdited() const { return m_edited.load(); }
    bool isVerified() const { return m_verified.load(); }
    bool isVoice() const { return m_voice.load(); }
    bool isLinkImage() const { return m_linkIsImage.load(); }
    bool isLinkChecked() const { return m_linkChecked.load(); }
    bool isMine() const;
    QByteArray getImageCache(int number) const;
    bool hasImageCache(int number) const;

    void setServerId(quint64 value);
    void setVirtualServerId(quint64 value) { m_virtualServerId.store(value); }
    void setFromId(quint32 value) { m_fromId.store(value); }
    void setFilePath(const QString& value);
    void setEncryptedText(const QString& value);
    void setEncryptedKeys(const QMap<quint32, QString>& value);
    void setImageCache(const QVector<QByteArray>& value);
    void setSystem(bool value) { m_system.store(value); }
    void setEdited(bool value) { m_edited.store(value); }
    void setVerified(bool value) { m_verified.store(value); }
    void setLinkChecked(bool value) { m_linkChecked.store(value); }
    void setLinkImage(bool value) { m_linkIsImage.store(value); }
    void setSystemText(const QString& value);
    void setTransferring() { m_transferring.store(true); }

public slots:
    void setText(QByteArray value);
    // Read is kept: only Deleted replaces it.
    void setStatus(Message::Status value, bool doNotStartTimer = false);
    void setDeathTime(uint time);
    void startDeathTimer();
    void setProgress(float value, qlonglong transferredBytes, QByteArray lastiv = {}, bool emitUpdate = true);
    void setFileTranserFinished(QString filename = QString());
    void setFileTranserError(QString error, bool emitUpdates = true);
    // A change is told as a change of progress: the page shows the wait beside it.
    void setTransferWaiting(bool waiting);
    void setChatId(uint value) { m_chatId.store(value); }
    void setDate(QDateTime value);
    QMap<quint32, QString> getEncryptedKeys() const;

signals:
    void deleteMe();
    void fileProgressChanged();
    void fileTransferFinished(qulonglong oldId);
    void fileTransferError(qulonglong id);

private slots:
    void onDeathTimerTimeout();
    void createTimers();

private:
    template <typename T>
    T locked(const T& field) const
    {
        QMutexLocker lock(&m_mutex);
        return field;
    }
    template <typename T>
    void store(T& field, const T& value)
    {
        QMutexLocker lock(&m_mutex);
        field = value;
    }
    void queueFileDataUpdate(const QByteArray& lastIv, const QString& error);

    QString m_encryptedText;
    std::atomic<bool> m_deathTimerStarted{false};
    std::atomic<bool> m_linkIsImage{false};
    std::atomic<bool> m_linkChecked{false};
    std::atomic<quint32> m_deathTime{0};
    QString m_filePath;
    QString m_fileName;
    std::atomic<float> m_progress{0.0f};
    std::atomic<int> m_status{0};
    std::atomic<quint32> m_chatId{0};
    std::atomic<quint32> m_fromId{0};
    QByteArray m_text;
    QString m_systemText;
    std::atomic<quint64> m_id{0};
    std::atomic<quint64> m_serverId{0};
    std::atomic<quint64> m_virtualServerId{0};
    QMap<quint32, QString> m_encryptedKeys;
    QDateTime m_date;
    std::atomic<bool> m_fileMessage{false};
    std::atomic<bool> m_transferring{false};
    std::atomic<bool> m_transferWaiting{false};
    QString m_lastError;
    std::atomic<bool> m_system{false};
    std::atomic<bool> m_edited{false};
    std::atomic<bool> m_verified{false};
    QTimer* m_deathTimer = nullptr;
    QTimer* m_deathChainTimer = nullptr;
    std::atomic<bool> m_timersRequested{false};
    QByteArray m_lastIv;
    std::atomic<qint64> m_transferredBytes{0};
    QString m_fileIcon;
    std::atomic<bool> m_voice{false};
    QJsonArray m_volumePeaks;
    std::atomic<int> m_duration{0};
    // Guards text and every other field that is not atomic.
    mutable QMutex m_mutex;
    QVector<QByteArray> m_imageCache;
};

Q_DECLARE_METATYPE(QSharedPointer<Message>)
