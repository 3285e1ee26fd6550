#include "ui/main/ClearLineEdit.h"

#include "ui/main/UiHelpers.h"

#include <QLabel>
#include <QStyleOptionFrame>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace {
// Room between the clear button and the right end of the field.
constexpr int kClearButtonInset = 4;
}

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
    // The visible field: a style sheet's margins and border leave the
    // widget's rectangle larger than what the user sees.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const int side = std::min(clearButton->sizeHint().height(), r.height());
    clearButton->setGeometry(r.right() - kClearButtonInset - side + 1, r.top() + (r.height() - side) / 2, side, side);
    const int f = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QRect whole = rect();
    const QSize s = searchIconLabel->sizeHint();
    searchIconLabel->move(whole.left() + f + s.width(), (whole.bottom() - s.height()) / 2 - f);
    const QSize p = placeholderLabel->sizeHint();
    const int textLeft = whole.left() + f + 2 * s.width() + 4;
    placeholderLabel->move(textLeft, (whole.bottom() - p.height()) / 2 - f);
    // The caret and typed text start where the placeholder does, right of
    // the magnifier (the line edit adds its own 2 px to the margin).
    const QMargins margins = textMargins();
    const int left = std::max(6, textLeft - r.left() - 2);
    if (margins.left() != left)
        setTextMargins(left, margins.top(), margins.right(), margins.bottom());
}
