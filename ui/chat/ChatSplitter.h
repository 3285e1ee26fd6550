#pragma once

#include <QSplitter>

// The vertical splitter of a conversation window: the page area (the web
// view, with a 15-pixel bottom margin) above the lower area (search bar,
// sticker picker and input box). Neither part collapses; the page takes the
// growth.
class ChatSplitter : public QSplitter
{
    Q_OBJECT
public:
    ChatSplitter(QWidget* page, QWidget* input, QWidget* parent);

    QWidget* pageArea() const { return m_pageArea; }
    QWidget* lowerArea() const { return m_lowerArea; }

private:
    QWidget* m_pageArea;
    QWidget* m_lowerArea;
};
