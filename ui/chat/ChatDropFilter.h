#pragma once

#include <QObject>

#include <QMimeData>

// Catches drops on the widgets of a conversation window (the page, the input
// box's viewport) and Ctrl+V in the input box when the clipboard holds files or
// a picture, and hands their data on. A drop counts as the program's own when
// its drag started inside this program; a paste when the program owns the
// clipboard. Plain text pastes stay with the input box.
class ChatDropFilter : public QObject
{
    Q_OBJECT
public:
    explicit ChatDropFilter(QObject* parent = nullptr);

    // Whether a paste of this data is sent as files rather than typed in.
    static bool isFilePaste(const QMimeData& data);

signals:
    void dropped(const QMimeData* data, bool ownSource);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
