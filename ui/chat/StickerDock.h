#pragma once

#include "model/StickerManager.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class CustomTextEdit;
class QSplitter;

class StickerWidget;

// Puts the sticker picker of a conversation window in place of its input box
// (the box's smile button opens it) and gives it room. The picker is made on first use; the splitter keeps one
// state for the plain window and one for the picker.
class StickerDock : public QObject
{
    Q_OBJECT
public:
    StickerDock(QWidget* window, QSplitter* splitter, QWidget* pageArea, QWidget* lowerArea, CustomTextEdit* input);

    void setManager(StickerManager* manager) { m_manager = manager; }
    StickerWidget* panel() const { return m_panel; }
    bool isShown() const;
    // The splitter's state of the plain window while the picker is shown, else empty.
    QByteArray normalState() const { return m_normalState; }
    // The state the picker opens with: the splitter's own while it is shown,
    // else the one it was last closed (or restored) with.
    QByteArray stickerState() const;
    void setStickerState(const QByteArray& state) { m_stickerState = state; }
    // A mouse press in this widget (the conversation page) closes the picker.
    void closeOnPressIn(QWidget* widget) { widget->installEventFilter(this); }

public slots:
    void show();
    void hide();

signals:
    // A sticker's code, or an empty text when the picker was closed.
    void stickerChosen(QString code);
    void showSettings(QPoint at);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void repolish(const QString& color);

    QWidget* m_window;
    QSplitter* m_splitter;
    QWidget* m_pageArea;
    QWidget* m_lowerArea;
    CustomTextEdit* m_input;
    QPointer<StickerManager> m_manager;
    StickerWidget* m_panel = nullptr;
    QByteArray m_normalState;
    QByteArray m_stickerState;
};
