#pragma once

#include <QWidget>

// A one-pixel grey line across its parent's width, separating two areas.
class LineWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LineWidget(QWidget* parent = nullptr);
};
