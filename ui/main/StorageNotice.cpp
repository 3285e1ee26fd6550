/*
 * A word-wrapped label that starts hidden; setNotice() replaces the text and derives the
 * visibility from it.
 */
#include "ui/main/StorageNotice.h"

StorageNotice::StorageNotice(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("storageNotice"));
    setWordWrap(true);
    setMargin(6);
    setStyleSheet(QStringLiteral("QLabel#storageNotice { background: #fdecea; color: #8a1c12; }"));
    hide();
}

void StorageNotice::setNotice(const QString& text)
{
    setText(text);
    setVisible(!text.isEmpty());
}
