#pragma once

#include <QSize>
#include <QtGlobal>

// How large a picture from another user or a service may be before it is
// decoded: a small file can claim a size whose decoding would exhaust memory
// and time (a compressed PNG of 16000 x 16000 pixels, a one-line SVG).
class ImageLimits
{
public:
    static constexpr qint64 kMaxPixels = 64LL * 1024 * 1024;

    // True when the size (read from the picture's header) is known and
    // holds at most kMaxPixels.
    static bool allows(const QSize& size)
    {
        return size.isValid() && !size.isEmpty() && qint64(size.width()) * qint64(size.height()) <= kMaxPixels;
    }
};
