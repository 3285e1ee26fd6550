/*
 * Shows one sticker pack as a row and keeps its own copy of the pack's id, order and install
 * state. The install button flips only that copy; the pack object is left unchanged, and
 * updatePackData brings the row back in line with it. Presses and releases of the move handle are
 * passed on as signals with the pack id, and the dragging itself is done by the dialog that
 * listens.
 */
#include "ui/dialogs/StickerConfigItemWidget.h"

#include "core/Helpers.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// The icon shows what a click will do, not the current state: an installed pack gets the delete
// icon.
const QString kInstalledIcon = QStringLiteral(":/icons/delete_sticker.png");
const QString kNotInstalledIcon = QStringLiteral(":/icons/add_sticker.png");

// The dynamic property "type" is something a style sheet can select on; it is set before the label
// is first shown, so no repolish is needed.
QLabel* typedLabel(const QString& text, const char* type, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("type", QString::fromLatin1(type));
    return label;
}

} // namespace

// The pack must not be null: it is read here without a check.
StickerConfigItemWidget::StickerConfigItemWidget(QSharedPointer<StickerManager::StickerPack> pack, QWidget* parent)
    : QWidget(parent)
    , installButton(new QPushButton(this))
    , moveButton(new QPushButton(this))
{
    setProperty("type", QStringLiteral("white"));
    setObjectName(QStringLiteral("StickerConfigItemWidget"));

    auto* title = typedLabel(pack->titles.value(QStringLiteral("en")), "white", this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addStretch();
    texts->addWidget(title);
    texts->addSpacing(5);
    texts->addWidget(typedLabel(tr("%0 stickers").arg(pack->stickers.size()), "grey", this));
    texts->addStretch();

    auto* picture = typedLabel(QString(), "white", this);
    if (!pack->stickers.isEmpty()) {
        const qreal ratio = screen() ? screen()->devicePixelRatio() : qApp->devicePixelRatio();
        QPixmap icon;
        if (icon.loadFromData(pack->titleIcon, "PNG")) {
            // Scaled in device pixels, then marked with the ratio so that it is laid out in
            // logical ones. At ratio 2 a 100x100 icon is fitted into 80x90, becomes 80x80 and
            // takes up 40x40 on screen.
            icon = icon.scaled(QSize(40, 45) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            icon.setDevicePixelRatio(ratio);
            picture->setPixmap(icon);
        }
    }

    moveButton->setIcon(getScaledIcon(QStringLiteral(":/icons/move_sticker.png"), QSize(41, 41)));
    moveButton->setIconSize(QSize(41, 41));
    // StickerConfigWidget::mouseMoveEvent recognises the handle by this name; change both
    // together.
    moveButton->setObjectName(QStringLiteral("moveStickerButton"));
    moveButton->setCursor(Qt::OpenHandCursor);

    installed = pack->enabled;
    packId = pack->packId;
    order = pack->order;
    installButton->setIconSize(QSize(32, 32));
    installButton->setProperty("type", QStringLiteral("white"));
    installButton->setCursor(Qt::PointingHandCursor);
    installButton->setFixedSize(50, 50);
    showInstallIcon();

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 12, 13, 0);
    layout->addWidget(moveButton);
    layout->addWidget(picture);
    layout->addSpacing(10);
    layout->addLayout(texts);
    layout->addStretch();
    layout->addWidget(installButton, 0, Qt::AlignRight | Qt::AlignVCenter);

    connect(installButton, &QPushButton::clicked, this, &StickerConfigItemWidget::changeInstalled);
    connect(moveButton, &QPushButton::pressed, this, &StickerConfigItemWidget::onMoveButtonPressed);
    connect(moveButton, &QPushButton::released, this, &StickerConfigItemWidget::onMoveButtonReleased);
}

void StickerConfigItemWidget::showInstallIcon()
{
    installButton->setIcon(getScaledIcon(installed ? kInstalledIcon : kNotInstalledIcon, QSize(32, 32)));
}

void StickerConfigItemWidget::changeInstalled()
{
    installed = !installed;
    showInstallIcon();
}

void StickerConfigItemWidget::updatePackData(const QSharedPointer<StickerManager::StickerPack>& pack)
{
    if (!pack)
        return;
    order = pack->order;
    // changeInstalled() toggles, so it may run only when the two states differ.
    if (pack->enabled != installed)
        changeInstalled();
}

// Can run several times in one drag: the button reports a new press when the held mouse comes back
// onto it. The same id is then sent again.
void StickerConfigItemWidget::onMoveButtonPressed()
{
    moveButton->setCursor(Qt::ClosedHandCursor);
    emit moveButtonPressed(packId);
}

// A release reported while the left button is still down is held back, so the listener does not
// end the row drag as soon as the mouse leaves the handle.
void StickerConfigItemWidget::onMoveButtonReleased()
{
    moveButton->setCursor(Qt::OpenHandCursor);
    // The handle also reports a release when the held mouse leaves it.
    if (!(QApplication::mouseButtons() & Qt::LeftButton))
        emit moveButtonReleased(packId);
}

void StickerConfigItemWidget::mouseReleaseEvent(QMouseEvent* event)
{
    qDebug() << "StickerConfigItemWidget::mouseReleaseEvent(QMouseEvent* event)";
    // Left unaccepted, the release travels on to the parent widgets and reaches the dialog, which
    // ends a window move there.
    event->ignore();
}
