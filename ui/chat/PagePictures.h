#pragma once

#include "model/Chat.h"
#include "model/Message.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>

#include <functional>

class ChatWebWidget;
class ImageCache;

// Pictures on a conversation page: those of picture files, and those behind
// the links of shown messages. The page asks for each of the first fifteen
// links of a message; a link that looks like a picture (by its ending or its
// image host) is checked once by the window's link checker, which lives on the
// transfer thread and is reached by queued calls by name. A stored check
// result is replayed without a request and a stored picture is returned at
// once. A picture the checker confirms is downloaded, with a spinner on the
// page, and shown once the image cache has made it a data URI.
class PagePictures : public QObject
{
    Q_OBJECT
public:
    using Shown = QMap<quint64, QSharedPointer<Message>>;
    static constexpr int kMaxLinks = 15;

    PagePictures(ChatWebWidget* view, const Shown& shown, QObject* parent = nullptr);
    ~PagePictures() override;

    void setChat(const QSharedPointer<Chat>& chat) { m_chat = chat; }
    // A checker with the slots "checkLinkImage" and "downloadImage" and the
    // signal "checked" (not owned). Without one, links are never previewed.
    void setChecker(QObject* checker) { m_checker = checker; }
    // Makes the window's own link checker on the thread of the shared access
    // manager; nothing when there is no access manager.
    void startChecker();
    void setImageHosts(const QStringList& hosts) { m_hosts = hosts; }

    // Whether the links of a shown message may show pictures at all.
    bool linkImagesAllowed(qlonglong id) const;
    // The picture as a data URI when it is known, else empty (it comes later).
    QString checkImage(const QString& link, qlonglong id, int number);
    static bool isCandidate(const QString& link, const QStringList& hosts);
    static QStringList defaultImageHosts();

public slots:
    // A picture file on the page: shown once converted.
    void showFilePicture(quint64 localId, const QString& path);
    // A message put on the page: a picture file without a stored picture is shown.
    void onShown(QSharedPointer<Message> message);
    void onImageCheckFinished(bool result, qlonglong id, qlonglong number, QString link);
    void onImageDownloadFinished(qlonglong id, int number, QString url, QByteArray data);

signals:
    // A picture was shown and kept by the image cache under `hash`: the
    // message's row records it ("updateMessageImageCache").
    void imageCached(quint64 localId, QString hash, int number);

private:
    // Converts on the image thread; `script` turns the data URI into the page call.
    void convert(ImageCache* cache, quint64 localId, int number, std::function<QString(const QString&)> script);

    ChatWebWidget* m_view;
    const Shown& m_shown;
    QSharedPointer<Chat> m_chat;
    QPointer<QObject> m_checker;
    QPointer<QObject> m_ownChecker;
    QStringList m_hosts;
};
