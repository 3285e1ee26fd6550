#pragma once

#include "ui/chat/ChatPage.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWebSettings>
#include <QWebView>

#include <functional>

class ChatBridge;
class QLabel;
class QMovie;

// The web view of a conversation window. Loads the page skeleton, offers the
// page its "ChatWindow" object again after every reload, and runs script
// statements in the page: statements given before the page has loaded wait
// and run, in order, once it has. Adds a loading indicator, finger panning
// with kinetic scrolling, and leaves an empty page behind when destroyed.
// The web page itself is the costly part: a view made with WhenAsked makes it
// only when it is first asked for (makePage, page); until then the view keeps
// the skeleton and the user style sheet, drops every statement, and its owner
// fills the page once pageCreated tells it is there.
class ChatWebWidget : public QWebView
{
    Q_OBJECT
public:
    enum class PageTime { Now, WhenAsked };
    explicit ChatWebWidget(QWidget* parent = nullptr, PageTime when = PageTime::Now);
    ~ChatWebWidget() override;

    ChatBridge* bridge() const { return m_bridge; }
    // The page, made now if it was not yet (hides QWebView's, which would make a plain one).
    ChatPage* page() const;
    ChatPage* chatPage() const { return page(); }
    QWebSettings* settings() const { return page()->settings(); }
    bool hasPage() const { return m_page != nullptr; }
    void makePage();
    // The user style sheet, kept for the page when it is made later.
    void setUserStyleSheetUrl(const QUrl& url);
    // Loads the skeleton (empty base URL); statements not yet run are dropped.
    void loadSkeleton(const QString& html);
    void runScript(const QString& statement);
    // Runs before every statement is taken: what the owner still holds back
    // for the page goes in first, so a statement never finds its block missing.
    void setBeforeScript(std::function<void()> hook) { m_beforeScript = std::move(hook); }
    bool isPageReady() const { return m_ready; }
    int pendingScripts() const { return m_pending.size(); }

    void setLoading(bool on);
    bool isLoading() const;
    bool isFlinging() const { return m_flingTimer.isActive(); }
    // Starts a fling as a pan ending at v pixels per second would.
    void startFling(int velocity);

signals:
    // The page was made and has begun loading the skeleton.
    void pageCreated();
    // A link in the page was clicked (the page never follows one itself).
    void pageLinkClicked(QUrl url);

public slots:
    void onScrollTimer();
    void updateLoading();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct PanSample
    {
        qint64 elapsed;
        double offset;
    };
    void onLoadFinished();
    void addBridge();
    void handlePan(class QPanGesture* pan);
    void setBodyClass(bool nonselectable);
    void stopFling();
    // Pixels per second of the pan's end, 0 when the samples give none.
    int panVelocity() const;

    ChatPage* m_page = nullptr;
    ChatBridge* m_bridge;
    QString m_skeleton;
    QUrl m_styleSheet;
    QLabel* m_loadingLabel;
    QMovie* m_loadingMovie;
    QStringList m_pending;
    std::function<void()> m_beforeScript;
    bool m_ready = false;
    qint64 m_panStartScroll = 0;
    qint64 m_panStartTime = 0;
    QList<PanSample> m_samples;
    QTimer m_flingTimer;
    qint64 m_flingRemaining = 0;
};
