#pragma once

#include "core/SecureBuffer.h"

#include <QLineEdit>

#include <cstdint>

class QMenu;
struct SecureCharNode;

// Entry for passwords and PIN codes. Every typed character lives in a wiped
// node of its own; the visible text holds only random filler characters, one
// per stored character, drawn masked. The secret leaves the field only as a
// new[] byte buffer plus its length (getSecureText).
//
// Every input path (keys, Control+V and Shift+Insert, drops, input-method
// commits, the X11 selection paste and the context menu) goes through the
// same secure insertion; QLineEdit's own editing never sees a typed character.
class SecureLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit SecureLineEdit(QWidget* parent = nullptr);
    ~SecureLineEdit() override;

    // The field's own context menu (Paste, Clear, Select All); the caller owns it.
    QMenu* createSecureContextMenu();

public slots:
    // Wipes every stored character and empties the visible text.
    void secureClear();
    // Hands out the UTF-8 bytes of the entry in a new[] buffer (null when empty)
    // and returns their count. The caller wipes and frees it, or passes it on.
    int getSecureText(char** out);
    // The same bytes in a buffer that wipes itself (for checks inside a form).
    SecureBuffer secureBytes();
    // Greatest number of characters the field accepts (no limit by default).
    void setMaxSize(uint32_t size);
    // Inserts `text` at the cursor as if it were pasted: whole or not at all.
    void securePaste(const QString& text);

private slots:
    void onSelectionChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Selection
    {
        int start = 0;
        int end = 0;
        bool selected = false;
    };

    // Inserts `text` code point by code point at `position` (each code point one
    // node, so a character outside the Basic Multilingual Plane stays whole);
    // returns the number of nodes inserted. Wipes the converted bytes.
    int insertCodePoints(const QString& text, int position);
    // Links a node holding `count` bytes at list index `position`; wipes the source.
    void insertBytes(char* source, uint32_t count, int position);
    // Typed or composed text: validator, size limit, selection, insertion.
    void insertTyped(const QString& text);
    void removeSelection();
    void destroyNodeAt(int index);
    void changeFiller(int delta, int cursor);
    // Whether `count` more characters fit after replacing the selection.
    bool fits(int count) const;

    SecureCharNode* head = nullptr;
    Selection recordedSelection;
    uint32_t maxSize = 0xFFFFFFFFu;
};
