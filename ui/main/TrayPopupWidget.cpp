#include "ui/main/TrayPopupWidget.h"

#include "ui/main/Popup.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QRect availableArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

constexpr int kFirstPopupItem = 2; // after the stretch and the bar
} // namespace

TrayPopupWidget::TrayPopupWidget(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_x = availableArea().width() - Popup::popupWidth;
    m_y = availableArea().height();
    move(m_x, m_y);

    m_hideAll = new QPushButton(tr("Hide all"));
    m_hideAll->setProperty("type", QStringLiteral("link"));
    m_hideAll->setStyleSheet(QStringLiteral("border-right: none;"));
    m_hideAll->setObjectName(QStringLiteral("popup"));
    m_hideAll->setCursor(Qt::PointingHandCursor);
    m_hideAll->setFixedSize(320, 38);
    m_hideAll->hide();
    auto* bar = new QWidget;
    bar->setFixedSize(Popup::popupWidth, barHeight);
    bar->setAttribute(Qt::WA_TranslucentBackground);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(m_hideAll);
    barLayout->addStretch();

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(10);
    m_layout->addWidget(bar);
    hide();
}

TrayPopupWidget::~TrayPopupWidget()
{
    // The popups go with the stack: none is to report back to it.
    for (Popup* popup : findChildren<Popup*>())
        disconnect(popup, nullptr, this, nullptr);
}

QList<Popup*> TrayPopupWidget::popups() const
{
    QList<Popup*> all;
    for (int i = kFirstPopupItem; i < m_layout->count(); ++i)
        if (auto* popup = qobject_cast<Popup*>(m_layout->itemAt(i)->widget()); popup && !popup->isHidden())
            all.append(popup);
    return all;
}

int TrayPopupWidget::addPopup(QString title, QString text, QString username, qulonglong id, QVariant data,
                              QString avatar)
{
    show();
    m_hideAll->show();
    auto* popup = new Popup(avatar, this);
    popup->setProperty("id", id);
    popup->setObjectName(QStringLiteral("popup"));
    popup->setValue(data);
    connect(m_hideAll, &QPushButton::clicked, popup, &QWidget::close);
    connect(popup, &Popup::clicked, this, &TrayPopupWidget::clicked);
    popup->setText(text);
    popup->setTitle(title);
    popup->setUsername(username);

    m_x = availableArea().width() - Popup::popupWidth;
    QList<Popup*> shown = popups();
    while (!shown.isEmpty() && shown.size() >= m_maximum) {
        Popup* oldest = shown.takeFirst();
        m_layout->removeWidget(oldest);
        oldest->close();
        placeFor(shown.size());
    }
    m_layout->addWidget(popup, 0, Qt::AlignBottom);
    placeFor(shown.size() + 1);
    popup->closeAfter(m_timeToClose);
    connect(popup, &QObject::destroyed, this, &TrayPopupWidget::updateSize);
    popup->show();
    raise();
    return 0;
}

void TrayPopupWidget::showPopupFor(QVariant data, QString title, QString text, QString username, qulonglong id)
{
    for (Popup* popup : popups()) {
        if (popup->value() != data)
            continue;
        popup->setProperty("id", id);
        popup->setTitle(title);
        popup->setText(text);
        popup->setUsername(username);
        popup->closeAfter(m_timeToClose);
        return;
    }
    addPopup(title, text, username, id, data);
}

void TrayPopupWidget::placeFor(int popupCount)
{
    const int height = popupCount * Popup::popupHeight + barHeight;
    resize(Popup::popupWidth, height);
    m_y = availableArea().height() - height;
    moveTo();
}

void TrayPopupWidget::updateSize()
{
    // The sender is being destroyed: it may still stand in the layout.
    for (int i = kFirstPopupItem; i < m_layout->count(); ++i) {
        if (m_layout->itemAt(i)->widget() == sender()) {
            delete m_layout->takeAt(i);
            break;
        }
    }
    const int left = popups().size();
    placeFor(left);
    if (left == 0) {
        m_hideAll->hide();
        hide();
    }
}

void TrayPopupWidget::moveTo()
{
    if (m_y < y() - 3) {
        move(m_x, y() - 5);
        QTimer::singleShot(10, this, &TrayPopupWidget::moveTo);
    } else if (m_y > y() + 3) {
        move(m_x, m_y);
    }
}

void TrayPopupWidget::clear()
{
    for (Popup* popup : popups())
        popup->close();
}

void TrayPopupWidget::closePopup(qulonglong id)
{
    for (Popup* popup : popups())
        if (popup->property("id").toULongLong() == id)
            popup->close();
}

void TrayPopupWidget::editPopup(qulonglong id, QString text)
{
    for (Popup* popup : popups())
        if (popup->property("id").toULongLong() == id)
            popup->setText(text);
}

void TrayPopupWidget::markAsReadClicked()
{
    QMap<uint, QList<quint64>> byChat;
    for (Popup* popup : popups()) {
        byChat[popup->value().toUInt()].append(popup->property("id").toULongLong());
        popup->close();
    }
    for (auto it = byChat.cbegin(); it != byChat.cend(); ++it)
        emit markedAsRead(it.value(), it.key());
}
