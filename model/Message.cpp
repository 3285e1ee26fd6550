/*
 * Keeps the state of one chat message that several threads use: numbers and flags in atomics,
 * texts and lists behind a mutex. setText() derives the file fields from the text, and the
 * transfer setters record progress and results, save them through the message store when one is
 * bound and emit signals. Becoming Read starts the lifetime timer, which has to run in the
 * object's own thread; its timeout removes the stored row and then the message. System messages
 * hold JSON, which getDisplayText() turns into a sentence.
 */
#include "model/Message.h"

#include "core/Helpers.h"
#include "core/PlainText.h"

#include "model/Chat.h"
#include "model/FileDescription.h"
#include "model/ModelServices.h"
#include "model/User.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// A JSON number that is a whole 32-bit unsigned value.
bool jsonToUInt(const QJsonValue& value, quint32* out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The range is tested before the cast, since casting a double outside the range of quint32 is
    // undefined. The last test refuses fractions: 1.5 casts to 1, which differs.
    if (!(d >= 0.0) || d > double(std::numeric_limits<quint32>::max()) || quint32(d) != d)
        return false;
    *out = quint32(d);
    return true;
}

} // namespace

Message::Message(const qulonglong& localId, QObject* parent)
    : QObject(parent)
    , m_id(localId)
    , m_date(QDateTime::currentDateTimeUtc())
{
}

Message::~Message()
{
    PlainText::release(m_text);
}

QByteArray Message::getFileMarker()
{
    return FileDescription::marker();
}

QString Message::getFilePath() const { return locked(m_filePath); }
QString Message::getFileName() const { return locked(m_fileName); }
QString Message::getFileIcon() const { return locked(m_fileIcon); }
QString Message::getLastError() const { return locked(m_lastError); }
QByteArray Message::getLastIv() const { return locked(m_lastIv); }
QString Message::getEncryptedText() const { return locked(m_encryptedText); }
QString Message::getSystemText() const { return locked(m_systemText); }
QJsonArray Message::getVolumePeaks() const { return locked(m_volumePeaks); }
QByteArray Message::getText() const { return locked(m_text); }
QMap<quint32, QString> Message::getEncryptedKeys() const { return locked(m_encryptedKeys); }
QDateTime Message::getStoredDate() const { return locked(m_date); }

QDateTime Message::getDate() const
{
    // UTC: no time-zone lookup per message; whoever shows it converts to local time.
    return QDateTime::fromMSecsSinceEpoch(getStoredDate().toMSecsSinceEpoch() + User::getTimeDifference(), Qt::UTC);
}

// Without realOnly a message that has no server id yet answers with its virtual one; with realOnly
// it answers 0, so the caller can tell the two apart.
quint64 Message::getServerId(bool realOnly) const
{
    const quint64 id = m_serverId.load();
    return id != 0 || realOnly ? id : m_virtualServerId.load();
}

bool Message::isMine() const
{
    return m_fromId.load() == User::getMyId();
}

QByteArray Message::getImageCache(int number) const
{
    QMutexLocker lock(&m_mutex);
    // A number out of range gives an empty array, which hasImageCache() reads as no image.
    return number >= 0 && number < m_imageCache.size() ? m_imageCache.at(number) : QByteArray();
}

bool Message::hasImageCache(int number) const
{
    return !getImageCache(number).isEmpty();
}

void Message::setServerId(quint64 value)
{
    // The virtual id follows the real one, so both forms of getServerId() agree from here on.
    m_serverId.store(value);
    m_virtualServerId.store(value);
}

void Message::setFilePath(const QString& value) { store(m_filePath, value); }
void Message::setEncryptedText(const QString& value) { store(m_encryptedText, value); }
void Message::setEncryptedKeys(const QMap<quint32, QString>& value) { store(m_encryptedKeys, value); }
void Message::setImageCache(const QVector<QByteArray>& value) { store(m_imageCache, value); }
void Message::setSystemText(const QString& value) { store(m_systemText, value); }
void Message::setDate(QDateTime value) { store(m_date, value); }

void Message::setText(QByteArray value)
{
    // The text and the fields derived from it change under one hold of the mutex.
    QMutexLocker lock(&m_mutex);
    // The text an edit replaces goes now, wiped when nothing else holds it.
    PlainText::release(m_text);
    m_text = value;
    const bool file = FileDescription::hasMarker(value);
    m_fileMessage.store(file);
    // Plain text gets an empty description, so the assignments below also clear the name, peaks
    // and duration left from a file message that was edited.
    const FileDescription d = file ? FileDescription::parse(value) : FileDescription();
    m_fileName = d.displayName();
    m_fileIcon = file ? FileDescription::iconFor(m_fileName) : QString();
    m_voice.store(d.isVoice());
    m_volumePeaks = d.volumePeaks();
    m_duration.store(d.duration());
}

bool Message::hasLocalFile() const
{
    // A download still in progress has its last block written before the
    // file is moved to its name: the partial file is not the message's yet.
    if (!isFile() || isTransferring() || !isFileTransferFinished())
        return false;
    const QFileInfo local(getFilePath());
    // The length must equal the one in the description: a file cut short or replaced by one of
    // another size does not count as the message's.
    return local.isFile() && quint64(local.size()) == FileDescription::parse(getText()).size();
}

// Read is final except for Deleted, so a Sent or similar status that arrives late cannot take it
// back. When another thread changes the status in between, the failed exchange reloads current and
// the rule is tested again.
void Message::setStatus(Message::Status value, bool doNotStartTimer)
{
    int current = m_status.load();
    do {
        if (current == value || (current == Read && value != Deleted))
            return;
    } while (!m_status.compare_exchange_weak(current, value));

    // The exchange comes last, so the started flag is taken only when there is a lifetime to run,
    // and only one caller queues the start. The call is queued because the status may be set from
    // another thread.
    if (value == Read && !doNotStartTimer && m_deathTime.load() != 0 && !m_deathTimerStarted.exchange(true))
        QMetaObject::invokeMethod(this, "startDeathTimer", Qt::QueuedConnection);
}

// The first nonzero time has the timers created, once. Timers are children of the message and must
// be made in its thread, so a call from another thread queues the creation.
void Message::setDeathTime(uint time)
{
    m_deathTime.store(time);
    if (time == 0 || m_timersRequested.exchange(true))
        return;
    if (QThread::currentThread() == thread())
        createTimers();
    else
        QMetaObject::invokeMethod(this, "createTimers", Qt::QueuedConnection);
}

void Message::createTimers()
{
    // A queued call may come after startDeathTimer() has already created the timers; the second
    // pair would be connected as well.
    if (m_deathTimer)
        return;
    m_timersRequested.store(true);
    m_deathTimer = new QTimer(this);
    m_deathTimer->setObjectName(QStringLiteral("deathTimer"));
    m_deathTimer->setSingleShot(true);
    m_deathChainTimer = new QTimer(this);
    m_deathChainTimer->setObjectName(QStringLiteral("deathChainTimer"));
    m_deathChainTimer->setSingleShot(true);
    connect(m_deathChainTimer, &QTimer::timeout, this, &Message::startDeathTimer);
    // Slots in the same thread run in the order they were connected: the stored row is removed
    // while the message still exists, then deleteMe runs.
    connect(m_deathTimer, &QTimer::timeout, this, &Message::onDeathTimerTimeout);
    connect(m_deathTimer, &QTimer::timeout, this, &Message::deleteMe);
}

void Message::startDeathTimer()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "startDeathTimer", Qt::QueuedConnection);
        return;
    }
    const quint32 seconds = m_deathTime.load();
    if (seconds == 0)
        return;
    // Set here as well for a start that did not come through setStatus(), so that a later Read
    // does not start the countdown afresh.
    m_deathTimerStarted.store(true);
    createTimers();
    // Widened before the multiplication, which would overflow 32 bits from 4294968 seconds on.
    const qint64 ms = qint64(seconds) * 1000;
    if (ms <= kMaxTimerInterval) {
        m_deathTimer->start(int(ms));
    } else {
        // QTimer counts int milliseconds, so a long lifetime runs in links: each takes its share
        // off the remaining time and comes back to startDeathTimer(). The rest is kept at 1 or
        // more, because 0 means no lifetime and the chain would end without deleting the message.
        m_deathTime.store(std::max<quint32>(1, seconds - kChainLinkSeconds));
        m_deathChainTimer->start(int(kMaxTimerInterval));
    }
}

void Message::onDeathTimerTimeout()
{
    if (MessageStore* store = ModelServices::messageStore())
        store->removeMessage(getId());
}

// IV and error come as arguments, so the end of a transfer can save an empty IV while m_lastIv
// keeps its value. Progress, path and byte count are read from the message and must be set before
// this call.
void Message::queueFileDataUpdate(const QByteArray& lastIv, const QString& error)
{
    if (MessageStore* store = ModelServices::messageStore())
        store->saveFileData(getId(), getProgress(), getFilePath(), lastIv, getTransferredBytes(), error);
}

void Message::setProgress(float value, qlonglong transferredBytes, QByteArray lastiv, bool emitUpdate)
{
    m_progress.store(value);
    store(m_lastIv, lastiv);
    m_transferredBytes.store(transferredBytes);
    // Without emitUpdate only the values in memory change: nothing is signalled or saved.
    if (!emitUpdate)
        return;
    emit fileProgressChanged();
    queueFileDataUpdate(lastiv, getLastError());
}

void Message::setTransferWaiting(bool waiting)
{
    // exchange() returns the former value, so repeating the same state emits nothing.
    if (m_transferWaiting.exchange(waiting) != waiting)
        emit fileProgressChanged();
}

void Message::setFileTranserFinished(QString filename)
{
    m_transferring.store(false);
    qDebug() << "setFileTranserFinished";
    if (!filename.isEmpty())
        setFilePath(filename);
    m_progress.store(1.0f);

    // The store may move the row to a new id. The save below then goes to the row under its new
    // id, while the signal carries the old one, by which listeners have known the message so far.
    const quint64 oldId = getId();
    if (MessageStore* messageStore = ModelServices::messageStore()) {
        // A failed move leaves the row where it was: keep the id that still names it.
        if (const quint64 newId = messageStore->updateMessageId(oldId))
            m_id.store(newId);
    }
    store(m_lastError, QString());
    queueFileDataUpdate(QByteArray(), QString());
    emit fileTransferFinished(oldId);
}

void Message::setFileTranserError(QString error, bool emitUpdates)
{
    m_transferring.store(false);
    store(m_lastError, error);
    if (!emitUpdates)
        return;
    // An empty error clears the stored one without a signal.
    if (!error.isEmpty())
        emit fileTransferError(getId());
    queueFileDataUpdate(QByteArray(), error);
}

QString Message::getDisplayText(const QSharedPointer<Message>& message, const Chat* chat)
{
    if (!message)
        return QString();
    if (!message->isSystem())
        return QString::fromUtf8(message->getText());

    // Text that is not a JSON object gives an empty object here, finds no type below and ends as
    // "Unknown event".
    const QJsonObject event = QJsonDocument::fromJson(message->getText()).object();
    const quint32 fromId = message->getFromId();
    auto nameOf = [chat](quint32 id) {
        if (id == User::getMyId())
            return User::getMyName();
        return chat ? chat->getUserName(id) : Chat::unknownUserName(id);
    };
    const QString actor = nameOf(fromId);

    const QJsonArray idValues = event.value("participant_ids").toArray();
    QList<quint32> ids;
    for (const QJsonValue& v : idValues) {
        quint32 id = 0;
        if (jsonToUInt(v, &id))
            ids << id;
    }
    auto names = [&](const QString& separator, bool keepLast) {
        QString text;
        for (quint32 id : ids)
            text += nameOf(id) + separator;
        if (!keepLast)
            text.chop(separator.size());
        return text;
    };

    const QString type = event.value("type").toString();
    // The two-argument arg() fills both places in one pass, so a user named "%1" is shown as such;
    // chained calls would replace it.
    if (type == QLatin1String("created"))
        return tr("%0 has created the chat with %1").arg(actor, names(QStringLiteral(", "), false));
    if (type == QLatin1String("participants_joined"))
        return tr("%0 has been added to the chat by %1 ").arg(names(QStringLiteral(", "), false), actor);
    if (type == QLatin1String("participants_left")) {
        // Both counts are compared because unreadable ids are dropped from ids: a list of the
        // sender and one broken entry has two values but one id, and is not taken for the sender
        // leaving.
        if (idValues.size() == 1 && ids.size() == 1 && ids.first() == fromId)
            return tr("%0 has left the chat").arg(actor);
        return tr("%0 has been removed from the chat by %1").arg(names(QStringLiteral(" "), true), actor);
    }
    if (type == QLatin1String("messages_lifetime_updated")) {
        // "Not limited" comes as null, or as 0 from servers that write it so.
        const QJsonValue lifetime = event.value("messages_lifetime");
        // Stays 0 when jsonToUInt() refuses the value. After the test for null and a real 0, a
        // remaining 0 therefore means an unusable value such as -5.
        quint32 seconds = 0;
        if (lifetime.isNull() || (jsonToUInt(lifetime, &seconds) && seconds == 0))
            return tr("%0 has disabled the message lifetime limit").arg(actor);
        // A value that is no lifetime at all (missing, negative, not a number) still makes a whole sentence.
        if (seconds == 0)
            return tr("%0 has changed the messages lifetime").arg(actor);
        // The cap keeps the cast to int in range: 4294967295 would turn negative, and is passed on
        // as 31536001.
        return tr("%0 has set messages lifetime to %1").arg(actor, durationToString(int(qMin<quint32>(seconds, 31536001u)), true));
    }
    return tr("Unknown event");
}
