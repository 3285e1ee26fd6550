#pragma once

#include <QObject>
#include <QTimer>

// The web engine keeps the elements a conversation page let go of until its
// garbage collector runs, and the memory it freed for itself after that. The
// pages tell here how many messages they let go of; after `batch` of them in
// all pages, or once the pages have been quiet for `quietMs`, the engine
// collects and gives its free memory back: at the end of the event loop's
// turn, once the pages have run what let the messages go, so a burst of
// messages costs one collection at most. GUI thread.
class PageGarbage : public QObject
{
    Q_OBJECT
public:
    static constexpr int batch = 500;
    static constexpr int quietMs = 2000;

    // Messages that left a page.
    static void noteDropped(int count);
    // A whole page is being destroyed (its window closed, or every window at
    // a log-out): the engine collects once the pages have been quiet, so that
    // the texts it showed do not wait for the next page's garbage.
    static void notePageGone();
    // Collections made so far in this process.
    static int collections();

private:
    explicit PageGarbage(QObject* parent);
    static PageGarbage* shared();
    void add(int count);
    void addPage();
    void collect();

    QTimer m_quiet;
    QTimer m_turnEnd;
    int m_pending = 0;
    int m_collections = 0;
};
