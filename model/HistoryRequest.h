#pragma once

#include <QMetaType>

// One history query of a chat.
struct HistoryRequest
{
    int type = 0;
    uint chatId = 0;
};

Q_DECLARE_METATYPE(HistoryRequest)
