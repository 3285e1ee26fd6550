#pragma once

#include <QProxyStyle>

// Draws menu icons at 16 pixels whatever the base style says.
class MyProxyStyle : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};
