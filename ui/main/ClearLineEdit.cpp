#include "ui/main/ClearLineEdit.h"

#include "ui/main/UiHelpers.h"

#include <QLabel>
#include <QStyle>
#include <QToolButton>

ClearLineEdit::ClearLineEdit(const QIcon& clearIcon, QWidget* parent)
    : QLineEdit(parent)
    , clearButton(new QToolButton(this))
    , searchIconLabel(new QLabel(this))
    , placeholderLabel(new QLabel(this))
{
    clearButton->setIcon(clearIcon);
    clearButton->setIconSize(QSize(16, 16));
    clearButton->setCursor(Qt::PointingHandCursor);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->hide();

    searchIconLabel->setPixmap(
        UiHelpers::scaledPixmap(QStringLiteral(":/icons/search.png"), QSize(16, 16), devicePixelRatioF()));

    placeholderLabel->setObjectName(QStringLiteral("placeHolderLabel"));
    QFont labelFont = font();
    labelFont.setPixelSize(14);
    placeholderLabel->setFont(labelFont);
    // Clicks on the icon and the label reach the field underneath.
    searchIconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    setStyleSheet(QStringLiteral("padding: 0px;"));
    // Typed text keeps clear of the clear button.
    setTextMargins(6, 0, 22, 0);
    connect(clearButton, &QToolButton::clicked, this, &QLineEdit::clear);
    connect(this, &QLineEdit::textChanged, this, &ClearLineEdit::updateCloseButton);
}

void ClearLineEdit::setPlaceholderText(const QString& text)
{
    placeholderLabel->setText(text);
    placeholderLabel->adjustSize();
}

QString ClearLineEdit::placeholderLabelText() const
{
    return placeholderLabel->text();
}

void ClearLineEdit::updateCloseButton(const QString& text)
{
    clearButton->setVisible(!text.isEmpty());
    searchIconLabel->setVisible(text.isEmpty());
    placeholderLabel->setVisible(text.isEmpty());
}

void ClearLineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    const int f = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QRect r = rect();
    const QSize c = clearButton->sizeHint();
    clearButton->move(r.right() - f - c.width(), (r.bottom() - c.height()) / 2 - f);
    const QSize s = searchIconLabel->sizeHint();
    searchIconLabel->move(r.left() + f + s.width(), (r.bottom() - s.height()) / 2 - f);
    const QSize p = placeholderLabel->sizeHint();
    placeholderLabel->move(r.left() + f + 2 * s.width() + 4, (r.bottom() - p.height()) / 2 - f);
}
