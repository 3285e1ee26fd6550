#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

class Popup;
class QPushButton;
class QTimer;
class QVBoxLayout;

// The stack of notification popups at the bottom-right corner of the first
// screen's free area (above the tray icon when that lies under it), newest at
// the bottom, at most six (the oldest goes first, its popup taking the new
// one's place), each closing by itself after a time; a "Hide all" button
// above them. Slides up when it grows, jumps down when it shrinks. Never
// takes the focus. On a desktop that composes windows the stack is
// translucent around the cards and the button; without a compositor those
// parts would come out black, so the stack is opaque there and shaped to the
// cards and the button.
class TrayPopupWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TrayPopupWidget(QWidget* parent = nullptr, bool composited = true);
    ~TrayPopupWidget() override;

    // Seconds a popup stays (0 or less: until closed).
    void setTimeToClose(int seconds) { m_timeToClose = seconds; }
    QList<Popup*> popups() const;
    QPushButton* hideAllButton() const { return m_hideAll; }
    QPoint targetPosition() const { return QPoint(m_x, m_y); }
    // Where the tray icon is on the screen (an invalid rectangle when unknown).
    void setTrayIconArea(std::function<QRect()> area) { m_trayIconArea = std::move(area); }

signals:
    void clicked(QVariant value);
    void markedAsRead(QList<quint64> ids, uint chatId);

public slots:
    void closePopup(qulonglong id);
    void editPopup(qulonglong id, QString text);
    int addPopup(QString title, QString text, QString username = QString(), qulonglong id = 0,
                 QVariant data = QVariant(), QString avatar = QString());
    // One popup per value (a chat): the popup shown with the same value is
    // updated in place and stays its full time again; else a new one comes.
    void showPopupFor(QVariant data, QString title, QString text, QString username = QString(),
                      qulonglong id = 0);
    void clear();
    void updateSize();
    void setMaximumPopups(int n) { m_maximum = n; }

private slots:
    void markAsReadClicked();
    void moveTo();

private:
    Popup* newPopup();
    void placeFor(int popupCount);
    // Without a compositor: the window's shape, the cards and the button's text.
    void updateShape();
    static constexpr int barHeight = 45;

    QVBoxLayout* m_layout;
    QPushButton* m_hideAll;
    QWidget* m_bar;
    bool m_composited;
    QTimer* m_slide;
    int m_maximum = 6;
    int m_timeToClose = 5;
    int m_x = 0;
    int m_y = 0;
    std::function<QRect()> m_trayIconArea;
};
