/*
 * Wraps the page and the input box in a container each, so more widgets can join an area while the
 * splitter keeps two parts.
 */
#include "ui/chat/ChatSplitter.h"

#include <QVBoxLayout>

ChatSplitter::ChatSplitter(QWidget* page, QWidget* input, QWidget* parent)
    : QSplitter(Qt::Vertical, parent)
    , m_pageArea(new QWidget)
    , m_lowerArea(new QWidget)
{
    auto* upperLayout = new QVBoxLayout(m_pageArea);
    upperLayout->addWidget(page);
    upperLayout->setSpacing(0);
    upperLayout->setContentsMargins(0, 0, 0, 15);
    auto* lowerLayout = new QVBoxLayout(m_lowerArea);
    lowerLayout->setSpacing(0);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(input);
    addWidget(m_pageArea);
    addWidget(m_lowerArea);
    setCollapsible(0, false);
    setCollapsible(1, false);
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
    // Qt scales these to the real height, so they act as a 4:1 proportion.
    setSizes({400, 100});
}
