#include "ui/dialogs/ScrollPage.h"

#include <QScrollBar>
#include <QStyle>

namespace {
constexpr int kLowestHeight = 120;
}

ScrollPage::ScrollPage(QWidget* page, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setWidget(page);
}

QSize ScrollPage::sizeHint() const
{
    return widget()->sizeHint();
}

QSize ScrollPage::minimumSizeHint() const
{
    return {widget()->minimumSizeHint().width() + scrollBarWidth(), kLowestHeight};
}

QSize ScrollPage::fittedWindowSize(const QSize& windowHint, int roomHeight) const
{
    if (windowHint.height() <= roomHeight)
        return windowHint;
    return {windowHint.width() + scrollBarWidth(), qMax(roomHeight, kLowestHeight)};
}

int ScrollPage::scrollBarWidth() const
{
    return verticalScrollBar()->sizeHint().width();
}
