#pragma once

#include <QString>

// The program's own display scaling, used when "ignoreDPIScaling" is off.
class DisplayScaling
{
public:
    // Mean DPI as a percentage of 96, truncated toward zero. A screen that
    // reports no DPI (0 or less) counts as 96, scale 100.
    static int scaleFromDpi(int dpiX, int dpiY);
    // The "QT_SCALE_FACTOR" text for a scale, or empty when none is set
    // (only 101..500 set one).
    static QString scaleFactorText(int scale);
    // The application font's point size under the scale.
    static qreal scaledPointSize(qreal pointSize, int scale);
};
