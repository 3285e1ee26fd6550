#pragma once

#include <QRegExpValidator>

// What a chat title or a contact's custom name may hold: at most 70
// characters of white space, Latin and Cyrillic letters, digits and
// _ . , - @ + # [ ] ( ).
class ChatTitleValidator : public QRegExpValidator
{
    Q_OBJECT
public:
    explicit ChatTitleValidator(QObject* parent = nullptr);
};
