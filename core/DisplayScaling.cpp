/*
 * Turns screen DPI into a percentage scale, and that into Qt's scale factor text and a font size.
 */
#include "core/DisplayScaling.h"

int DisplayScaling::scaleFromDpi(int dpiX, int dpiY)
{
    // 120 by 120 DPI gives 240 * 50 / 96 = 125.
    const int scale = int((double(dpiX) + double(dpiY)) * 50.0 / 96.0);
    return scale > 0 ? scale : 100;
}

QString DisplayScaling::scaleFactorText(int scale)
{
    if (scale < 101 || scale > 500)
        return {};
    return QString::number(scale / 100.0, 'g', 6);
}

qreal DisplayScaling::scaledPointSize(qreal pointSize, int scale)
{
    return scale > 0 ? pointSize / (scale / 100.0) : pointSize;
}
