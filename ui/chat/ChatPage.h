#pragma once

#include <QWebPage>

// The conversation page: link clicks go to the program (linkClicked), and the
// page never navigates anywhere, nor do frames inside it. The view sets its
// content directly (setHtml), which asks no navigation.
class ChatPage : public QWebPage
{
    Q_OBJECT
public:
    explicit ChatPage(QObject* parent = nullptr);

    int refusedNavigations() const { return m_refused; }

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;

private:
    int m_refused = 0;
};
