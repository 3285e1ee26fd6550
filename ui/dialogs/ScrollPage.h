#pragma once

#include <QScrollArea>

// A dialog's page of controls that shows whole where the screen has room for
// it and scrolls where it has not, so that a tall dialog still fits a small
// screen with its buttons in view.
class ScrollPage : public QScrollArea
{
    Q_OBJECT
public:
    // Takes the page (its widget) over.
    explicit ScrollPage(QWidget* page, QWidget* parent = nullptr);

    // The whole page.
    QSize sizeHint() const override;
    // As narrow as the page allows (with room for the scroll bar), low enough to scroll.
    QSize minimumSizeHint() const override;

    // The size for a window whose size hint shows this page whole, on a
    // screen with the given height of room: the hint where it fits, else
    // that height, widened by the scroll bar the page then shows.
    QSize fittedWindowSize(const QSize& windowHint, int roomHeight) const;

private:
    int scrollBarWidth() const;
};
