#pragma once

#include <QObject>
#include <QString>

class ChatWebWidget;

// Follows the vertical scroll of a conversation page for the F7 log line:
// every paint of the view (once it has its page) takes the page's scroll maximum and value (and asks
// for one more paint while the value still moves), and the page's own scroll
// reports write them too.
class ScrollTracker : public QObject
{
    Q_OBJECT
public:
    // Watches the paints of `view`, whose child it becomes.
    explicit ScrollTracker(ChatWebWidget* view);

    qint64 maximum() const { return m_maximum; }
    qint64 value() const { return m_value; }
    // The tracked maximum and value, then the page's current ones.
    QString report() const;

public slots:
    void noteScroll(qlonglong newValue, qlonglong oldValue, qlonglong scrollMax);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qint64 pageMaximum() const;
    qint64 pageValue() const;

    ChatWebWidget* m_view;
    qint64 m_maximum = 0;
    qint64 m_value = 0;
};
