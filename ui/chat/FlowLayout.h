#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

// Places its items left to right in insertion order and starts a new line
// when the next one would cross the right edge, like words in a paragraph.
// Its height depends on the width it gets. A negative gap lets the parent (or
// the style) decide.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent, int margin = -1, int hGap = -1, int vGap = -1);
    explicit FlowLayout(int margin = -1, int hGap = -1, int vGap = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    int horizontalGap() const;
    int verticalGap() const;

private:
    int arrange(const QRect& rect, bool measureOnly) const;
    int parentSpacing(QStyle::PixelMetric metric) const;
    // The gap between two items when the layout's own gap is -1.
    int itemGap(QLayoutItem* item, Qt::Orientation orientation) const;

    QList<QLayoutItem*> m_items;
    int m_hGap;
    int m_vGap;
};
