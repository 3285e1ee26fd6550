/*
 * Builds a fixed-size card from an avatar, a title row and a text browser, and closes it on a
 * press, on its button or when its timer fires. The setters keep the full title, name and text in
 * members and redraw from them, so an open popup can be given another message. The event filter
 * elides the title again when its label changes size, and turns a press into clicked() followed by
 * close().
 */
#include "ui/main/Popup.h"

#include "ui/main/UiHelpers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The corners' radius in the style sheet (".QWidget#popup").
constexpr qreal kCardRadius = 4.0;
} // namespace

Popup::Popup(const QString& avatar, QWidget* parent)
    : QWidget(parent)
{
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(popupWidth, popupHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    // close() also schedules the deletion, so a pointer to a popup must not be used once its
    // closing has been handled by the event loop.
    setAttribute(Qt::WA_DeleteOnClose);

    m_inner = new QWidget(this);
    m_inner->setObjectName(QStringLiteral("popup"));
    // The card is 7 pixels smaller than the popup each way; the strip to its right and below it
    // stays transparent.
    m_inner->setFixedSize(320, 80);

    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("popupTitle"));
    m_title->setAlignment(Qt::AlignTop);

    auto* close = new QPushButton;
    close->setIcon(QIcon(QStringLiteral(":/icons/grey_close.png")));
    close->setIconSize(QSize(16, 16));
    close->setProperty("type", QStringLiteral("white"));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    // The title takes the row's room whatever its text, and shows the text
    // elided to that room: a popup given another chat lays its title out anew.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->installEventFilter(this);
    titleRow->addWidget(m_title, 1, Qt::AlignTop);
    titleRow->addWidget(close);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);

    m_browser = new QTextBrowser;
    m_browser->setFont(font);
    m_browser->setObjectName(QStringLiteral("popup"));
    m_browser->setAlignment(Qt::AlignLeft);
    m_browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_browser->setOpenLinks(false);

    auto* column = new QVBoxLayout;
    column->addLayout(titleRow);
    column->setAlignment(titleRow, Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_browser, 0, Qt::AlignLeft);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    m_avatar = new QLabel;
    setAvatar(avatar);

    auto* innerRow = new QHBoxLayout(m_inner);
    innerRow->addWidget(m_avatar);
    innerRow->addLayout(column);
    innerRow->setAlignment(column, Qt::AlignTop);
    innerRow->setContentsMargins(10, 10, 6, 6);
    innerRow->setSpacing(10);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_inner, 0, Qt::AlignLeft | Qt::AlignTop);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_inner->installEventFilter(this);
    // The browser's viewport takes presses itself, so m_inner would not see them; the title and
    // avatar labels let theirs through to it.
    m_browser->viewport()->installEventFilter(this);

    m_closeTimer = new QTimer(this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, &QWidget::close);
}

void Popup::closeAfter(int seconds)
{
    // Starting a running timer begins the count anew: 5 gives 5000 ms from this call, whatever was
    // left.
    if (seconds > 0)
        m_closeTimer->start(seconds * 1000);
    else
        m_closeTimer->stop();
}

void Popup::setAvatar(const QString& avatar)
{
    const QString path = avatar.isEmpty() ? QStringLiteral(":/icons/avatarIcon.png") : avatar;
    // Compared after the default is filled in, so an empty avatar set twice loads the picture
    // once.
    if (path == m_avatarPath)
        return;
    m_avatarPath = path;
    m_avatar->setPixmap(UiHelpers::scaledPixmap(path, QSize(60, 60), devicePixelRatioF()));
}

QRegion Popup::cardShape() const
{
    QPainterPath card;
    card.addRoundedRect(QRectF(m_inner->geometry()), kCardRadius, kCardRadius);
    return QRegion(card.toFillPolygon().toPolygon());
}

QString Popup::title() const { return m_titleText; }

QString Popup::shownTitle() const { return m_title->text(); }

QString Popup::shownText() const { return m_browser->toPlainText(); }

void Popup::setText(const QString& text)
{
    m_text = text;
    showText();
}

void Popup::setTitle(const QString& text)
{
    m_titleText = text;
    showTitle();
}

void Popup::showTitle()
{
    // Measured against the label's present width. A title set before the layout has sized the
    // label is cut anew on its Resize event, from the full text in m_titleText.
    m_title->setText(m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight, m_title->contentsRect().width()));
}

void Popup::setUsername(const QString& text)
{
    m_username = text;
    showText();
}

// The name and the text may be set in either order, as each setter rebuilds the whole line: "Name:
// hello", or "hello" alone when the name is empty.
void Popup::showText()
{
    // Message texts and names come from other people: never read as markup.
    m_browser->setPlainText(m_username.isEmpty() ? m_text : m_username + QStringLiteral(": ") + m_text);
}

bool Popup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_title && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        showTitle();
    if (event->type() == QEvent::MouseButtonPress && (watched == m_inner || watched == m_browser->viewport())) {
        // Any mouse button counts. The event can still be passed on after close(), because the
        // deletion waits for the event loop.
        emit clicked(m_value);
        close();
    }
    return QWidget::eventFilter(watched, event);
}
