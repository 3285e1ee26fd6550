#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>

#include <functional>

// The pages of lists (history, message events) at the server or waiting to
// go there, of every owner of such pages: one answer cut short before it
// named its request goes to each page out it names, or to every page out
// when it names nothing; a page that must go alone, so that its next answer
// is surely its own, goes with no other page out beside it, and pages
// asked for meanwhile wait behind it.
class PagesOut
{
public:
    struct Page
    {
        const void* owner = nullptr;
        bool alone = false;
        // A cut answer names this page.
        std::function<bool(const QJsonObject& reply)> names;
        // The page's answer was cut short; sure: it named this page alone;
        // others: it went to other pages as well.
        std::function<void(const QJsonObject& reply, bool sure, bool others)> cutShort;
        // The connection ended before the page's answer came.
        std::function<void()> lost;
    };
    struct Waiting
    {
        const void* owner = nullptr;
        bool alone = false;
        std::function<void()> go;        // sends the page (and adds it)
        std::function<void()> dropped;   // the connection ended while it waited
    };

    // The page goes now (go runs at once) or once its turn comes.
    void whenFree(Waiting waiting);
    // A page sent; its key.
    quint64 add(Page page);
    // The page's answer came; false when it is not out (of a connection that
    // went). Pages that waited for it go.
    bool answered(quint64 key);
    // A page that did not go out after all.
    void remove(quint64 key);
    bool hasOut(const void* owner) const;
    // A message cut short at the connection's hard limit that names no
    // request: handed to the pages out it names (PagesOut::Page::cutShort),
    // to every page out when it names nothing. True when a page took it.
    bool answerCutShort(const QJsonObject& summary);
    // The connection went: the owner's pages out are lost, its waiting ones dropped.
    void connectionLost(const void* owner);
    // Logged out: the owner's pages are forgotten.
    void clear(const void* owner);

private:
    bool mustWait(bool alone) const;
    void goWaiting();

    QHash<quint64, Page> m_out;
    QList<Waiting> m_waiting;
    quint64 m_serial = 0;
};
