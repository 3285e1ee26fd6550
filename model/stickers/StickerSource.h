#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Where the sticker manager gets pack title icons and sticker images from.
// The application binds the sticker service's HTTPS client; tests bind a fake.
class StickerSource
{
public:
    // One finished fetch: the body, or an error text (body empty then).
    struct Result
    {
        QByteArray body;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };
    using Done = std::function<void(const Result&)>;

    virtual ~StickerSource() = default;

    // Asks for the resource at url. done runs once, later, on the thread
    // that called fetch, unless the source is destroyed first.
    virtual void fetch(const QString& url, Done done) = 0;
};
