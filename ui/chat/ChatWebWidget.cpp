/*
 * Shows the conversation page and puts off making the costly ChatPage until makePage runs.
 * Statements go through runScript: dropped without a page, queued in m_pending while the skeleton
 * loads, evaluated directly afterwards. makePage loads the remembered skeleton, and onLoadFinished
 * flushes the queue in order. Pan gestures scroll the page by hand, and the velocity at their end
 * feeds a timer-driven fling, which a new pan or a mouse press stops.
 */
#include "ui/chat/ChatWebWidget.h"

#include "ui/chat/ChatBridge.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/ChatResources.h"

#include <QDateTime>
#include <QDebug>
#include <QGestureEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QWebElement>
#include <QWebFrame>
#include <QWebHistory>
#include <QWebSettings>

#include <cmath>

namespace {
constexpr int kMaxSamples = 20;
constexpr qint64 kSampleWindowMs = 350;
constexpr int kMinFlingVelocity = 200;
// The distance grows with the square of the velocity: 1000 pixels per second gives 1000 * 1000 *
// 0.00375 = 3750 pixels.
constexpr double kFlingDistanceFactor = 0.00375;
constexpr int kFlingTickMs = 15;
constexpr float kFlingDecay = 1.03f;
} // namespace

ChatWebWidget::ChatWebWidget(QWidget* parent, PageTime when)
    : QWebView(parent)
    , m_bridge(new ChatBridge(this))
    , m_loadingLabel(new QLabel)
    , m_loadingMovie(new QMovie(QStringLiteral(":/icons/loading.gif"), QByteArray(), this))
{
    ChatResources::init();
    connect(&m_flingTimer, &QTimer::timeout, this, &ChatWebWidget::onScrollTimer);

    m_loadingLabel->setFixedHeight(32);
    m_loadingLabel->setMovie(m_loadingMovie);
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    m_loadingLabel->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_loadingLabel, 0, Qt::AlignHCenter | Qt::AlignVCenter);

    setAcceptDrops(true);
    grabGesture(Qt::PanGesture);
    if (when == PageTime::Now)
        makePage();
}

ChatWebWidget::~ChatWebWidget()
{
    if (!m_page)
        return;
    // Loading the empty document emits the same signals as any load; they are cut first so that
    // none reaches this object during its destruction.
    disconnect(m_page, nullptr, this, nullptr);
    disconnect(m_page->mainFrame(), nullptr, this, nullptr);
    m_page->mainFrame()->setHtml(QString(), QUrl());
    m_page->history()->clear();
}

ChatPage* ChatWebWidget::page() const
{
    // Asking for the page creates it, even through a const view. Code that must not cause that
    // checks hasPage() first.
    const_cast<ChatWebWidget*>(this)->makePage();
    return m_page;
}

void ChatWebWidget::makePage()
{
    if (m_page)
        return;
    m_page = new ChatPage(this);
    setPage(m_page);
    QWebSettings* settings = m_page->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
    if (m_styleSheet.isValid())
        settings->setUserStyleSheetUrl(m_styleSheet);
    m_page->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    // The connections stand before loadSkeleton, so the first load already gets its bridge object
    // and its loadFinished is noticed.
    connect(m_page->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &ChatWebWidget::addBridge);
    connect(m_page, &QWebPage::loadFinished, this, &ChatWebWidget::onLoadFinished);
    connect(m_page, &QWebPage::linkClicked, this, &ChatWebWidget::pageLinkClicked);
    loadSkeleton(m_skeleton);
    emit pageCreated();
}

void ChatWebWidget::setUserStyleSheetUrl(const QUrl& url)
{
    m_styleSheet = url;
    if (m_page)
        m_page->settings()->setUserStyleSheetUrl(url);
}

void ChatWebWidget::loadSkeleton(const QString& html)
{
    // Reset before setHtml, so that a load finishing within that call still leaves the view ready.
    m_ready = false;
    m_pending.clear();
    m_skeleton = html;
    if (m_page)
        m_page->mainFrame()->setHtml(html, QUrl());
}

void ChatWebWidget::runScript(const QString& statement)
{
    // Statements the hook sends come back through runScript and enter the hook again, so it has to
    // bear being nested.
    if (m_beforeScript)
        m_beforeScript();
    if (!m_page)
        return;
    if (!m_ready) {
        m_pending << statement;
        return;
    }
    m_page->mainFrame()->evaluateJavaScript(statement);
}

void ChatWebWidget::onLoadFinished()
{
    m_ready = true;
    // Works on a copy, so a script that leads to loadSkeleton cannot change the list under the
    // loop.
    const QStringList waiting = m_pending;
    m_pending.clear();
    for (const QString& statement : waiting)
        m_page->mainFrame()->evaluateJavaScript(statement);
}

void ChatWebWidget::addBridge()
{
    // A new document starts with a fresh script window object, so the bridge is added on every
    // such signal.
    m_page->mainFrame()->addToJavaScriptWindowObject(QStringLiteral("ChatWindow"), m_bridge);
}

void ChatWebWidget::setLoading(bool on)
{
    if (on) {
        if (!m_loadingLabel->isVisible()) {
            m_loadingMovie->start();
            m_loadingLabel->show();
        }
    } else {
        m_loadingMovie->stop();
        m_loadingLabel->hide();
    }
}

// isVisible also depends on the parents: in a hidden window this is false even after
// setLoading(true).
bool ChatWebWidget::isLoading() const { return m_loadingLabel->isVisible(); }

void ChatWebWidget::updateLoading() { m_loadingLabel->update(); }

bool ChatWebWidget::event(QEvent* event)
{
    if (event->type() != QEvent::Gesture)
        return QWebView::event(event);
    auto* gestures = static_cast<QGestureEvent*>(event);
    if (auto* pan = static_cast<QPanGesture*>(gestures->gesture(Qt::PanGesture)))
        handlePan(pan);
    return true;
}

void ChatWebWidget::handlePan(QPanGesture* pan)
{
    QWebFrame* frame = page()->mainFrame();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (pan->state() == Qt::GestureStarted) {
        setBodyClass(true);
        stopFling();
        m_panStartScroll = frame->scrollBarValue(Qt::Vertical);
        m_panStartTime = now;
        m_samples.clear();
        m_samples.append({0, 0.0});
    }
    QPointF offset = pan->offset();
    if (layoutDirection() == Qt::RightToLeft)
        offset.setX(-offset.x());
    if (pan->state() == Qt::GestureUpdated || pan->state() == Qt::GestureFinished) {
        m_samples.append({now - m_panStartTime, offset.y()});
        // The twentieth sample pushes out the oldest, so at most 19 stay.
        if (m_samples.size() >= kMaxSamples)
            m_samples.removeFirst();
    }
    // Computed from the scroll value at the start, not step by step, so rounding does not add up:
    // start 500 and offset 80 give 420.
    if (!offset.isNull())
        frame->setScrollBarValue(Qt::Vertical, int(m_panStartScroll - offset.y()));
    if (pan->state() == Qt::GestureFinished) {
        setBodyClass(false);
        startFling(panVelocity());
    }
}

// Walks back from the newest sample while the older ones lie on the same side of the start and
// within 350 ms, then divides distance by time. With samples (0 ms, 0), (100 ms, -50) and (200 ms,
// -150) the reference becomes the first one, giving -150 * 1000 / 200 = -750.
int ChatWebWidget::panVelocity() const
{
    if (m_samples.size() < 2)
        return 0;
    const PanSample& last = m_samples.last();
    PanSample reference = m_samples.at(m_samples.size() - 2);
    for (int i = m_samples.size() - 3; i >= 0; --i) {
        const PanSample& s = m_samples.at(i);
        if (s.offset * last.offset < 0 || last.elapsed - s.elapsed > kSampleWindowMs)
            break;
        reference = s;
    }
    const qint64 span = last.elapsed - reference.elapsed;
    // Samples taken in the same millisecond, or a clock set back, would otherwise divide by zero
    // or turn the direction round.
    if (span <= 0)
        return 0;
    return int((last.offset - reference.offset) * 1000 / span);
}

void ChatWebWidget::startFling(int velocity)
{
    if (std::abs(velocity) <= kMinFlingVelocity)
        return;
    // Only one factor is made absolute, so the product keeps the sign and with it the direction.
    m_flingRemaining = qint64(std::abs(velocity) * double(velocity) * kFlingDistanceFactor);
    m_flingTimer.start(kFlingTickMs);
}

void ChatWebWidget::onScrollTimer()
{
    QWebFrame* frame = page()->mainFrame();
    const int position = frame->scrollBarValue(Qt::Vertical);
    if (std::llabs(m_flingRemaining) < 1) {
        frame->setScrollBarValue(Qt::Vertical, int(position - m_flingRemaining));
        stopFling();
        return;
    }
    // Each tick covers about 3 percent of the rest: 3750 becomes 3640 and the page moves 110
    // pixels. Cutting off the fraction takes at least one pixel per tick, so the rest reaches 0
    // and the timer stops.
    const qint64 next = qint64(float(m_flingRemaining) / kFlingDecay);
    frame->setScrollBarValue(Qt::Vertical, int(position - (m_flingRemaining - next)));
    m_flingRemaining = next;
}

void ChatWebWidget::stopFling()
{
    m_flingTimer.stop();
    m_flingRemaining = 0;
}

void ChatWebWidget::setBodyClass(bool nonselectable)
{
    QWebElement body = page()->mainFrame()->documentElement().findFirst(QStringLiteral("body"));
    if (body.isNull())
        return;
    if (nonselectable)
        body.addClass(QStringLiteral("nonselectable"));
    else
        body.removeClass(QStringLiteral("nonselectable"));
}

void ChatWebWidget::mousePressEvent(QMouseEvent* event)
{
    stopFling();
    QWebView::mousePressEvent(event);
}

void ChatWebWidget::paintEvent(QPaintEvent* event)
{
    QWebView::paintEvent(event);
    // A QWidget subclass has to draw PE_Widget itself for style sheet backgrounds and borders to
    // appear; here that happens after the page is painted.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
