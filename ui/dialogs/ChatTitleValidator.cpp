/*
 * Restricts text by one regular expression that has to match the whole input; empty input passes.
 */
#include "ui/dialogs/ChatTitleValidator.h"

// The letters ё and Ё are listed on their own because they lie outside the ranges А-Я and а-я.
ChatTitleValidator::ChatTitleValidator(QObject* parent)
    : QRegExpValidator(QRegExp(QStringLiteral("[\\sA-Za-zА-Яа-яёЁ0-9_\\.\\,\\-@\\+\\#\\[\\]\\(\\)]{0,70}"),
                               Qt::CaseSensitive),
                       parent)
{
}
