#pragma once

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWebView>

class ChatBridge;
class ChatPage;
class QLabel;
class QMovie;

// The web view of a conversation window. Loads the page skeleton, offers the
// page its "ChatWindow" object again after every reload, and runs script
// statements in the page: statements given before the page has loaded wait
// and run, in order, once it has. Adds a loading indicator, finger panning
// with kinetic scrolling, and leaves an empty page behind when destroyed.
class ChatView : public QWebView
{
    Q_OBJECT
public:
    explicit ChatView(QWidget* parent = nullptr);
    ~ChatView() override;

    ChatBridge* bridge() const { return m_bridge; }
    ChatPage* chatPage() const { return m_page; }
    // Loads the skeleton (empty base URL); statements not yet run are dropped.
    void loadSkeleton(const QString& html);
    void runScript(const QString& statement);
    bool isPageReady() const { return m_ready; }
    int pendingScripts() const { return m_pending.size(); }

    void setLoading(bool on);
    bool isLoading() const;
    bool isFlinging() const { return m_flingTimer.isActive(); }
    // Starts a fling as a pan ending at v pixels per second would.
    void startFling(int velocity);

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

    ChatPage* m_page;
    ChatBridge* m_bridge;
    QLabel* m_loadingLabel;
    QMovie* m_loadingMovie;
    QStringList m_pending;
    bool m_ready = false;
    qint64 m_panStartScroll = 0;
    qint64 m_panStartTime = 0;
    QList<PanSample> m_samples;
    QTimer m_flingTimer;
    qint64 m_flingRemaining = 0;
};
