/*
 * Stacks popups in one frameless window at the bottom right of the primary screen, the newest
 * lowest, under a "Hide all" bar. Adding a popup sizes the window and sets the target m_x, m_y in
 * placeFor(), and moveTo() brings the window there. Closing a popup hides it at once; its later
 * destruction takes it out of the layout and runs updateSize(), which shrinks the stack or hides
 * it when empty. Without a compositor the window cannot be translucent, so updateShape() cuts it
 * to the visible parts with a mask.
 */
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

TrayPopupWidget::TrayPopupWidget(QWidget* parent, bool composited)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_composited(composited)
{
    if (m_composited)
        setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    const QRect area = availableArea();
    m_x = area.x() + area.width() - Popup::popupWidth;
    // The target starts at the lower edge of the free area, so the first popup slides up from
    // there.
    m_y = area.y() + area.height();
    move(m_x, m_y);

    m_hideAll = new QPushButton(tr("Hide all"));
    m_hideAll->setProperty("type", QStringLiteral("link"));
    // Opaque, the link keeps the colours it has over the navy pages.
    m_hideAll->setStyleSheet(m_composited ? QStringLiteral("border-right: none;")
                                          : QStringLiteral("border-right: none; background: #1f4c9c;"));
    m_hideAll->setObjectName(QStringLiteral("popup"));
    m_hideAll->setCursor(Qt::PointingHandCursor);
    m_hideAll->setFixedSize(320, 38);
    m_hideAll->hide();
    m_bar = new QWidget;
    m_bar->setFixedSize(Popup::popupWidth, barHeight);
    m_bar->setAttribute(Qt::WA_TranslucentBackground);
    auto* barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(m_hideAll);
    barLayout->addStretch();

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch takes spare height, which keeps the bar and the popups at the window's bottom.
    m_layout->addStretch(10);
    m_layout->addWidget(m_bar);
    connect(m_hideAll, &QPushButton::clicked, this, &TrayPopupWidget::clear);
    m_slide = new QTimer(this);
    m_slide->setInterval(10);
    connect(m_slide, &QTimer::timeout, this, &TrayPopupWidget::moveTo);
    hide();
}

TrayPopupWidget::~TrayPopupWidget()
{
    // The popups go with the stack: none is to report back to it.
    for (Popup* popup : findChildren<Popup*>())
        disconnect(popup, nullptr, this, nullptr);
}

// A closed popup stays in the layout until it is destroyed, so hidden ones are left out.
// isHidden() rather than isVisible() keeps the count right while the stack itself is not shown.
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
    QList<Popup*> shown = popups();
    // Past the limit the oldest popups go; the last of them takes the new
    // one's place at the bottom instead of a new popup being made, so a
    // flood of chats costs no more popups than the stack shows.
    Popup* popup = nullptr;
    // With a limit of 3 and 5 shown, the two oldest are closed and the third is reused, leaving 2
    // plus the new one.
    while (!shown.isEmpty() && shown.size() >= m_maximum) {
        Popup* oldest = shown.takeFirst();
        if (shown.size() >= m_maximum) {
            oldest->close();
            continue;
        }
        m_layout->removeWidget(oldest);
        popup = oldest;
    }
    if (!popup)
        popup = newPopup();
    popup->setAvatar(avatar);
    popup->setProperty("id", id);
    popup->setValue(data);
    popup->setText(text);
    popup->setTitle(title);
    popup->setUsername(username);
    m_layout->addWidget(popup, 0, Qt::AlignBottom);
    // shown leaves out the popup being placed, whether new or reused, hence the 1.
    placeFor(shown.size() + 1);
    popup->closeAfter(m_timeToClose);
    popup->show();
    // placeFor() has already cut the mask, but a new popup was still hidden then and missing from
    // it.
    updateShape();
    raise();
    return 0;
}

Popup* TrayPopupWidget::newPopup()
{
    auto* popup = new Popup(QString(), this);
    popup->setObjectName(QStringLiteral("popup"));
    connect(popup, &Popup::clicked, this, &TrayPopupWidget::clicked);
    // The popup is being destroyed: it may still stand in the layout.
    connect(popup, &QObject::destroyed, this, [this, popup] {
        // Runs during the popup's destruction, so the pointer is only compared, not followed.
        // takeAt() hands over the layout item, which must be deleted here; updateSize() then
        // counts what remains.
        for (int i = kFirstPopupItem; i < m_layout->count(); ++i) {
            if (m_layout->itemAt(i)->widget() == popup) {
                delete m_layout->takeAt(i);
                break;
            }
        }
        updateSize();
    });
    return popup;
}

// One popup per value: an open one with equal data is rewritten where it stands, keeping its
// avatar, and its closing time starts again. Its id becomes the new message's, so the earlier id
// no longer finds it.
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
    // Two popups need 174 pixels plus the bar, which keeps its height even while its button is
    // hidden.
    const int height = popupCount * Popup::popupHeight + barHeight;
    resize(Popup::popupWidth, height);
    const QRect area = availableArea();
    m_x = area.x() + area.width() - Popup::popupWidth;
    int bottom = area.y() + area.height();
    // A tray icon at the bottom under the stack stays in sight: the stack
    // stands on it.
    const QRect icon = m_trayIconArea ? m_trayIconArea() : QRect();
    // The icon must overlap the stack's columns, lie in the lower half and reach above the bottom
    // edge. One in a panel already outside the free area changes nothing.
    const bool underTheStack = icon.isValid() && icon.right() >= m_x && icon.left() < m_x + Popup::popupWidth
        && icon.center().y() > area.center().y() && icon.top() < bottom;
    if (underTheStack)
        bottom = icon.top();
    m_y = bottom - height;
    updateShape();
    moveTo();
}

void TrayPopupWidget::updateShape()
{
    if (m_composited)
        return;
    // Positions are read right below, so pending layout work is done now instead of in the event
    // loop.
    m_layout->activate();
    m_bar->layout()->activate();
    QRegion shape;
    if (!m_hideAll->isHidden()) {
        // The button is wide, its text centred: only the text and its padding are shown.
        QRect text = m_hideAll->geometry();
        const int width = qMin(text.width(), m_hideAll->sizeHint().width());
        // A 320-pixel button with a 100-pixel hint moves its left edge by 110. setLeft() keeps the
        // right edge and so changes the width, which is why setWidth() comes after it.
        text.setLeft(text.left() + (text.width() - width) / 2);
        text.setWidth(width);
        shape += text.translated(m_bar->pos());
    }
    for (Popup* popup : popups())
        shape += popup->cardShape().translated(popup->pos());
    setMask(shape);
}

void TrayPopupWidget::updateSize()
{
    const int left = popups().size();
    placeFor(left);
    if (left == 0) {
        m_hideAll->hide();
        hide();
    }
}

// Only upward moves are animated; downward or sideways ones jump. A rise of 87 pixels takes 18
// steps, the last of 2 pixels. The first step is made at once, and the timer runs only while some
// way is left.
void TrayPopupWidget::moveTo()
{
    // Slides up 5 pixels every 10 ms, the last step onto the target exactly.
    if (m_y < y()) {
        move(m_x, qMax(m_y, y() - 5));
        if (m_y < y() && !m_slide->isActive())
            m_slide->start();
    } else if (m_y > y() || m_x != x()) {
        move(m_x, m_y);
    }
    if (m_y == y())
        m_slide->stop();
}

void TrayPopupWidget::clear()
{
    // popups() returns a list of its own, so closing does not disturb the loop; the stack hides
    // once the last popup is destroyed.
    for (Popup* popup : popups())
        popup->close();
}

void TrayPopupWidget::closePopup(qulonglong id)
{
    for (Popup* popup : popups())
        if (popup->property("id").toULongLong() == id)
            popup->close();
}

// Changes the text alone: the sender's name stays in front and the closing time is not extended.
void TrayPopupWidget::editPopup(qulonglong id, QString text)
{
    for (Popup* popup : popups())
        if (popup->property("id").toULongLong() == id)
            popup->setText(text);
}

void TrayPopupWidget::markAsReadClicked()
{
    // Popups with chat and id 7/1, 7/2 and 9/5 give two signals: ids 1 and 2 for chat 7, then id 5
    // for chat 9. They go out after the loop, when the popups have been told to close.
    QMap<uint, QList<quint64>> byChat;
    for (Popup* popup : popups()) {
        byChat[popup->value().toUInt()].append(popup->property("id").toULongLong());
        popup->close();
    }
    for (auto it = byChat.cbegin(); it != byChat.cend(); ++it)
        emit markedAsRead(it.value(), it.key());
}
