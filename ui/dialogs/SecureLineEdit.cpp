#include "core/Helpers.h"
#include "ui/dialogs/SecureLineEdit.h"

#include "ui/dialogs/SecureCharNode.h"
#include "ui/main/UiHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QValidator>

#include <sodium.h>

#include <cstring>

namespace {

void wipe(QString& text)
{
    if (!text.isEmpty())
        sodium_memzero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

int codePointCount(const QString& text)
{
    return text.toUcs4().size();
}

} // namespace

SecureLineEdit::SecureLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    connect(this, &QLineEdit::selectionChanged, this, &SecureLineEdit::onSelectionChanged);
}

SecureLineEdit::~SecureLineEdit()
{
    // The stored characters never outlive the field, whatever its owner did.
    secureClear();
}

void SecureLineEdit::secureClear()
{
    while (head) {
        SecureCharNode* next = head->next;
        delete head;
        head = next;
    }
    QLineEdit::clear();
}

int SecureLineEdit::getSecureText(char** out)
{
    std::size_t n = 0;
    for (const SecureCharNode* node = head; node; node = node->next)
        n += node->size;
    if (n == 0) {
        *out = nullptr;
        return 0;
    }
    char* buffer = new char[n];
    std::size_t offset = 0;
    for (const SecureCharNode* node = head; node; node = node->next) {
        std::memcpy(buffer + offset, node->bytes, node->size);
        offset += node->size;
    }
    *out = buffer;
    return int(n);
}

void SecureLineEdit::setMaxSize(uint32_t size)
{
    maxSize = size;
}

void SecureLineEdit::onSelectionChanged()
{
    recordedSelection.selected = hasSelectedText();
    recordedSelection.start = selectionStart();
    recordedSelection.end = recordedSelection.start + selectedText().length();
}

bool SecureLineEdit::fits(int count) const
{
    const qint64 total = qint64(text().length()) + count - selectedText().length();
    // QLineEdit's own length cap would cut the fillers and break the one filler
    // per stored character rule, so it is a limit as well.
    return total >= 0 && quint64(total) <= maxSize && total <= maxLength();
}

void SecureLineEdit::insertBytes(char* source, uint32_t count, int position)
{
    auto* node = new SecureCharNode;
    node->setBytes(source, count);
    if (!head) {
        head = node;
    } else if (position <= 0) {
        node->next = head;
        head->prev = node;
        head = node;
    } else {
        SecureCharNode* at = head;
        for (int i = 0; i < position - 1 && at->next; ++i)
            at = at->next;
        node->next = at->next;
        node->prev = at;
        if (at->next)
            at->next->prev = node;
        at->next = node;
    }
    sodium_memzero(source, count);
}

int SecureLineEdit::insertCodePoints(const QString& text, int position)
{
    int inserted = 0;
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character: it becomes one node of 4 bytes.
        const int units = (text.at(i).isHighSurrogate() && i + 1 < text.size()
                           && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        QString one = text.mid(i, units);
        QByteArray bytes = one.toUtf8();
        insertBytes(bytes.data(), uint32_t(bytes.size()), position + inserted);
        wipe(bytes);
        wipe(one);
        i += units - 1;
        ++inserted;
    }
    return inserted;
}

void SecureLineEdit::destroyNodeAt(int index)
{
    SecureCharNode* node = head;
    for (int i = 0; i < index && node; ++i)
        node = node->next;
    if (!node)
        return;
    if (node == head)
        head = node->next;
    delete node;
}

void SecureLineEdit::changeFiller(int delta, int cursor)
{
    QString visible = text();
    if (delta < 0)
        visible.chop(-delta);
    else
        visible += getRandomString(delta);
    setText(visible);
    setCursorPosition(cursor);
}

void SecureLineEdit::removeSelection()
{
    const int start = selectionStart();
    const int length = selectedText().length();
    const int visibleLength = text().length();
    int removed = 0;
    SecureCharNode* node = head;
    for (int i = 0; i < visibleLength && node; ++i) {
        SecureCharNode* next = node->next;
        if (i >= start && i < start + length) {
            if (node == head)
                head = next;
            delete node;
            ++removed;
        }
        node = next;
    }
    changeFiller(-removed, start);
}

void SecureLineEdit::insertTyped(const QString& typed)
{
    if (const QValidator* v = validator()) {
        QString probe = typed;
        int pos = 0;
        const bool invalid = v->validate(probe, pos) == QValidator::Invalid;
        wipe(probe);
        if (invalid)
            return;
    }
    const int count = codePointCount(typed);
    if (!fits(count))
        return;
    if (hasSelectedText())
        removeSelection();
    const int c = cursorPosition();
    insertCodePoints(typed, c);
    changeFiller(count, c + count);
}

void SecureLineEdit::securePaste(const QString& pasted)
{
    const int count = codePointCount(pasted);
    if (count == 0 || !fits(count))
        return; // an over-long paste is dropped whole, never cut
    if (hasSelectedText())
        removeSelection();
    const int c = cursorPosition();
    insertCodePoints(pasted, c);
    changeFiller(count, c + count);
}

void SecureLineEdit::keyPressEvent(QKeyEvent* event)
{
    const int c = cursorPosition();
    QString typed = event->text();
    // Judged by code point: a character outside the Basic Multilingual Plane
    // starts with a surrogate, which alone is not printable.
    const bool printable = !typed.isEmpty() && QChar::isPrint(typed.toUcs4().value(0));

    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
        if (!head) {
            QLineEdit::clear();
            wipe(typed);
            return;
        }
        const bool back = event->key() == Qt::Key_Backspace;
        if (hasSelectedText()) {
            removeSelection();
        } else if (back && c > 0) {
            destroyNodeAt(c - 1);
            changeFiller(-1, c - 1);
        } else if (!back && c < text().length()) {
            destroyNodeAt(c);
            changeFiller(-1, c);
        }
        break;
    }
    case Qt::Key_Home: setCursorPosition(0); break;
    case Qt::Key_End: setCursorPosition(text().length()); break;
    case Qt::Key_Left: setCursorPosition(c - 1); break;
    case Qt::Key_Right: setCursorPosition(c + 1); break;
    default: break;
    }

    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_A)
            selectAll();
        else if (event->key() == Qt::Key_V)
            securePaste(QApplication::clipboard()->text());
    } else if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ShiftModifier) {
        securePaste(QApplication::clipboard()->text());
    } else if (printable) {
        insertTyped(typed);
    }
    wipe(typed);
    // The surrounding form sees every key too (Enter, Escape).
    event->ignore();
}

void SecureLineEdit::dropEvent(QDropEvent* event)
{
    securePaste(event->mimeData()->text());
    event->acceptProposedAction();
}

void SecureLineEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // Composed characters (dead keys, compose, input methods) arrive as a
    // commit; the pre-edit text is never put on screen.
    const QString commit = event->commitString();
    if (!commit.isEmpty())
        insertTyped(commit);
    event->accept();
}

QMenu* SecureLineEdit::createSecureContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* paste = menu->addAction(tr("Paste"), this,
                                     [this] { securePaste(QApplication::clipboard()->text()); });
    paste->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu->addAction(tr("Clear"), this, &SecureLineEdit::secureClear)->setEnabled(head != nullptr);
    menu->addSeparator();
    menu->addAction(tr("Select All"), this, &QLineEdit::selectAll)->setEnabled(head != nullptr);
    return menu;
}

void SecureLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createSecureContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void SecureLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        // The X11 primary selection is pasted like any other paste.
        QClipboard* clipboard = QApplication::clipboard();
        if (clipboard->supportsSelection())
            securePaste(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

SecureBuffer SecureLineEdit::secureBytes()
{
    char* bytes = nullptr;
    const int n = getSecureText(&bytes);
    return SecureBuffer::adopt(bytes, n > 0 ? std::size_t(n) : 0);
}
