#include "ui/main/UiHelpers.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QRandomGenerator>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QWidget>

namespace UiHelpers {

QPixmap scaledPixmap(const QString& path, const QSize& size, qreal devicePixelRatio)
{
    QPixmap pixmap(path);
    if (pixmap.isNull())
        return pixmap;
    pixmap = pixmap.scaled(size * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon scaledIcon(const QString& path, const QSize& size)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap pixmap = scaledPixmap(path, size, screen ? screen->devicePixelRatio() : 1.0);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

void paintStyledBackground(QWidget* widget)
{
    QStyleOption option;
    option.initFrom(widget);
    QPainter painter(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

void setStatusText(QLabel* label, const QString& text, bool ok)
{
    label->setText(text);
    QPalette palette = label->palette();
    palette.setBrush(QPalette::All, label->foregroundRole(), QBrush(ok ? Qt::green : Qt::red));
    label->setPalette(palette);
}

QDialogButtonBox* okCancelButtons(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QString randomFiller(int count)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString result;
    result.reserve(qMax(count, 0));
    for (int i = 0; i < count; ++i)
        result.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]));
    return result;
}

} // namespace UiHelpers
