/*
 * Turns link clicks into a signal and answers false to every navigation request. Requests that are
 * not clicks are counted and logged, by scheme only, without the address.
 */
#include "ui/chat/ChatPage.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QWebFrame>

ChatPage::ChatPage(QObject* parent)
    : QWebPage(parent)
{
    setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
}

bool ChatPage::acceptNavigationRequest(QWebFrame*, const QNetworkRequest& request, NavigationType type)
{
    if (type == NavigationTypeLinkClicked) {
        emit linkClicked(request.url());
        return false;
    }
    ++m_refused;
    qInfo() << "conversation page: navigation refused" << request.url().scheme();
    return false;
}
