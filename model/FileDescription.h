#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QtGlobal>

// The description that follows the file marker in the text of a file
// message: where the file lies on the file service, its name, size, key and
// IV, and for a voice message its waveform and duration. Text from other
// clients is outside input: parse() never fails hard, it reports what is wrong.
class FileDescription
{
public:
    // The 8 bytes 00 00 "file" 00 00 that mark a file message.
    static QByteArray marker();
    static bool hasMarker(const QByteArray& messageText);

    // Reads the JSON after the first 8 bytes of a message text.
    static FileDescription parse(const QByteArray& messageText);
    // Marker followed by the indented JSON ("id", "iv", "key", "name", "size").
    static QByteArray build(const QString& id, const QString& name, quint64 size,
                            const QByteArray& key, const QByteArray& iv);
    // Resource path of the icon for a file name.
    static QString iconFor(const QString& fileName);

    // True when the text after the marker is a JSON object with members.
    bool isValid() const { return m_error.isEmpty(); }
    // Why the description cannot be read, empty when it can.
    QString error() const { return m_error; }
    // Why the file cannot be downloaded (bad id, key, IV or size), empty when it can.
    QString downloadError() const;

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    // The name without line breaks, as shown.
    QString displayName() const;
    // A name that is safe as the last part of a local path.
    QString safeFileName() const;
    quint64 size() const { return m_size; }
    bool hasValidSize() const { return m_sizeValid; }
    QByteArray key() const { return m_key; }
    QByteArray iv() const { return m_iv; }
    bool isVoice() const { return m_voice; }
    QJsonArray volumePeaks() const { return m_volumePeaks; }
    int duration() const { return m_duration; }

private:
    QString m_error;
    QString m_id;
    QString m_name;
    quint64 m_size = 0;
    bool m_sizeValid = false;
    QByteArray m_key;
    QByteArray m_iv;
    bool m_voice = false;
    QJsonArray m_volumePeaks;
    int m_duration = 0;
};
