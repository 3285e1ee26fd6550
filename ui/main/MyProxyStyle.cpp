/*
 * Answers 16 for toolbar, view, small, large and tab-bar icon sizes, whatever the widget, and
 * leaves other metrics to the proxied style.
 */
#include "ui/main/MyProxyStyle.h"

int MyProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ToolBarIconSize:
    case PM_ListViewIconSize:
    case PM_IconViewIconSize:
    case PM_SmallIconSize:
    case PM_LargeIconSize:
    case PM_TabBarIconSize:
        return 16;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
