/*
 * Shows a contact's names and the shared key text, compares pasted text with that key and reports
 * the user's decision to trust. The constructor builds the widgets once; setUser then fills them
 * through fill and setTexts and fits the window's height to the wrapped texts. Each edit of the
 * paste field runs onTextChanged, whose verdict shares one label with the image comparison. The
 * trust button depends on two separate states: trustAllowed governs whether it may appear,
 * offlineNote whether it can be pressed, and confirmTrust checks the note again before emitting
 * trustClicked.
 */
#include "ui/dialogs/KeyWidget.h"

#include "ui/main/MessageBoxes.h"
#include "ui/main/UiHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Plain text keeps a contact's name, which setTexts inserts into these labels, from being read as
// markup. Word wrap makes the height depend on the width, which setUser allows for.
QLabel* wrappedLabel()
{
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Only the hexadecimal digits, in lower case.
QString hexDigits(const QString& text)
{
    QString digits;
    // Other characters are skipped, not refused: "AB 1f" becomes "ab1f", and a text without any
    // hexadecimal digit gives an empty string.
    for (const QChar c : text) {
        const QChar lower = c.toLower();
        if ((lower >= QLatin1Char('0') && lower <= QLatin1Char('9'))
            || (lower >= QLatin1Char('a') && lower <= QLatin1Char('f')))
            digits.append(lower);
    }
    return digits;
}

// Names come from other users: they are shown as they are, never as markup.
void appendPlainParagraph(QTextBrowser* browser, const QString& text)
{
    QTextCursor cursor(browser->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block to write into; a new block there would leave a blank
    // first line.
    if (!browser->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

QString bareDigits(const QString& text)
{
    // simplified turns line feeds and runs of spaces into single spaces, which are then removed:
    // "AB CD   EF" becomes "ABCDEF".
    return text.simplified().remove(QLatin1Char(' '));
}

} // namespace

KeyWidget::KeyWidget(QWidget* parent)
    : QWidget(parent)
{
    setProperty("type", QStringLiteral("white"));
    // Qt::Window makes this a top-level window even when it has a parent. Without a frame there is
    // no title bar, so moving by mouse and closing with Escape are handled in this class.
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(500);
    buildLayout();
}

void KeyWidget::buildLayout()
{
    // The widgets are created without a parent; adding them to the layout installed on this panel
    // makes the panel their owner.
    titleLabel = new QLabel;
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    infoBrowser = new QTextBrowser;
    infoBrowser->setFixedHeight(85);
    explanationLabel = wrappedLabel();
    keyLabel = new QLabel;
    keyLabel->setObjectName(QStringLiteral("keyLabel"));
    keyLabel->setTextFormat(Qt::PlainText);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setWeight(QFont::Bold);
    keyLabel->setFont(fixed);
    keyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lets eventFilter catch the copy shortcut before the label handles it.
    keyLabel->installEventFilter(this);
    copyButton = new QPushButton(tr("Copy text to clipboad"));
    copyButton->setObjectName(QStringLiteral("copyButton"));
    instructionLabel = wrappedLabel();
    pasteEdit = new QLineEdit;
    pasteEdit->setPlaceholderText(tr("Paste text here to compare with your key"));
    pasteEdit->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    warningLabel = wrappedLabel();
    compareResultLabel = new QLabel;
    compareResultLabel->setObjectName(QStringLiteral("compareResultLabel"));
    compareResultLabel->setAlignment(Qt::AlignCenter);
    trustButton = new QPushButton;
    trustButton->setObjectName(QStringLiteral("trustButton"));
    trustButton->hide(); // until setUser gives it a label

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    setContentsMargins(5, 0, 20, 25);
    box->addWidget(titleLabel, 0, Qt::AlignHCenter);
    box->addWidget(infoBrowser);
    box->addSpacing(10);
    box->addWidget(explanationLabel);
    box->addSpacing(10);
    box->addLayout(new QHBoxLayout);
    box->addWidget(keyLabel, 0, Qt::AlignHCenter);
    box->addWidget(copyButton, 0, Qt::AlignHCenter);
    box->addSpacing(10);
    box->addWidget(instructionLabel);
    box->addSpacing(10);
    box->addWidget(pasteEdit);
    box->addSpacing(10);
    box->addWidget(warningLabel);
    box->addWidget(compareResultLabel, 0, Qt::AlignCenter);
    box->addSpacing(20);
    box->addWidget(trustButton);
    box->addSpacing(20);

    // Ready for the text the contact sent.
    pasteEdit->setFocus();
    connect(pasteEdit, &QLineEdit::textChanged, this, &KeyWidget::onTextChanged);
    connect(copyButton, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(bareDigits(keyLabel->text())); });
    connect(trustButton, &QPushButton::clicked, this, &KeyWidget::confirmTrust);
}

// The flag makes the hiding last: fill checks it before showing the button, so this works both
// before and after setUser. Nothing in this class sets it back to true.
void KeyWidget::hideTrustButton()
{
    trustAllowed = false;
    trustButton->hide();
}

void KeyWidget::setOfflineNote(const QString& note)
{
    // The note is kept besides being shown, because confirmTrust reads it after its question has
    // been answered.
    offlineNote = note;
    trustButton->setEnabled(note.isEmpty());
    trustButton->setToolTip(note);
}

void KeyWidget::setUser(const QSharedPointer<User>& user)
{
    if (!user)
        return;
    fill(*user);
    // Wrapped texts need their height for the panel's width: the panel grows
    // to hold all of them (adjustSize would stop at two thirds of the screen).
    layout()->activate();
    // A panel already wider than its minimum keeps its width, and the height is computed for that
    // width.
    const int w = std::max(width(), minimumWidth());
    const int h = layout()->totalHeightForWidth(w);
    // The minimum is set before resizing because resize is bounded by it: a larger minimum from an
    // earlier call would block a smaller height.
    setMinimumHeight(h);
    resize(w, h);
}

void KeyWidget::fill(const User& user)
{
    const QString name = user.getName();
    if (user.getSigningKey().isEmpty()) {
        trustButton->hide();
        titleLabel->setText(tr("%0 hasn't updated to the latest version of Varno yet.").arg(name));
        // The casts give the list one element type; the loop could not deduce a type from mixed
        // pointer classes.
        for (QWidget* w : {static_cast<QWidget*>(explanationLabel), static_cast<QWidget*>(instructionLabel),
                           static_cast<QWidget*>(compareResultLabel), static_cast<QWidget*>(pasteEdit),
                           static_cast<QWidget*>(copyButton)})
            w->hide();
    }
    appendPlainParagraph(infoBrowser, tr("login: ") + user.getLogin() + QLatin1Char('\n'));
    appendPlainParagraph(infoBrowser, tr("Nickname: ") + user.getNickname() + QLatin1Char('\n'));
    appendPlainParagraph(infoBrowser, tr("Custom name: ") + user.getCustomName());

    // Empty unless both keys are there and of the same length.
    const QString shared = user.getDialogueKey();
    // On a fresh panel this leaves the trust button hidden, as buildLayout made it, and the key
    // label empty, so no pasted text can count as a match.
    if (shared.isEmpty())
        return;
    trustButton->setText(tr("Trust.\nI have compared the key\nto the key on %0's device.\nThey match!")
                             .arg(UiHelpers::plainButtonText(name)));
    // A button without its text would trust blindly: it shows only with it.
    trustButton->setVisible(trustAllowed && !name.isEmpty());
    setWindowTitle(tr("Public key"));
    setTexts(name);
    infoBrowser->adjustSize();
    keyLabel->setText(groupKeyText(shared).toUpper());
}

void KeyWidget::setTexts(const QString& name)
{
    // An empty name selects the wording for the user's own key. The instruction and warning, which
    // speak of a contact, are left untouched, and fill does not show the trust button either.
    if (name.isEmpty()) {
        explanationLabel->setText(tr("    This text represent your public key."));
        return;
    }
    explanationLabel->setText(tr("This text represents your and %0's shared public key").arg(name));
    instructionLabel->setText(tr("Get this key from %0 via third party communication channel (another messenger, a "
                                 "phone call) and compare with the key above.\nIf the keys match, security of your "
                                 "conversation is guaranteed.")
                                  .arg(name));
    warningLabel->setText(
        tr("If the keys do not match, you are not talking with %0 and your conversation is compromised").arg(name));
}

QString KeyWidget::groupKeyText(const QString& hex)
{
    QString grouped;
    for (int i = 0; i < hex.size(); ++i) {
        if (i > 0) {
            // The widest group is tested first, since a multiple of 16 is also a multiple of 8 and
            // 2. For "0123456789abcdef01", index 2 gets a space, index 8 three spaces and index 16
            // a line feed: "01 23 45 67   89 ab cd ef", then "01".
            if (i % 16 == 0)
                grouped.append(QLatin1Char('\n'));
            else if (i % 8 == 0)
                grouped.append(QLatin1String("   "));
            else if (i % 2 == 0)
                grouped.append(QLatin1Char(' '));
        }
        grouped.append(hex.at(i));
    }
    return grouped;
}

bool KeyWidget::sameKeyText(const QString& a, const QString& b)
{
    const QString left = hexDigits(a);
    // Checking one side for emptiness is enough, as equality carries it to the other. The digits
    // must agree in full, so the beginning of a key is not a match.
    return !left.isEmpty() && left == hexDigits(b);
}

void KeyWidget::onTextChanged(const QString& text)
{
    // The old verdict goes first, so an emptied field shows none. While a key is typed by hand,
    // the mismatch text stays until the last digit is in.
    compareResultLabel->clear();
    if (text.isEmpty())
        return;
    // Never a match against a missing key or a paste without any digit.
    if (sameKeyText(keyLabel->text(), text))
        showResult(tr("The keys match"), true);
    else
        showResult(tr("The keys do not match"), false);
}

void KeyWidget::showResult(const QString& text, bool good)
{
    compareResultLabel->setText(text);
    compareResultLabel->setStyleSheet(good ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
    // Unpolishing and polishing again makes the style re-evaluate the label after its style sheet
    // changed.
    compareResultLabel->style()->unpolish(compareResultLabel);
    compareResultLabel->style()->polish(compareResultLabel);
}

void KeyWidget::showImageComparedResult(bool match)
{
    // Uses the same label as the text comparison, so the later of the two verdicts replaces the
    // earlier one.
    showResult(match ? tr("Key-imgaes match") : tr("Key-images do not match"), match);
}

void KeyWidget::onExportButtonClicked()
{
    QFileDialog::getSaveFileName(this, tr("Save image"),
                                 QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                 tr("images (*.png)"));
}

void KeyWidget::onImportButtonClicked()
{
    compareResultLabel->clear();
    pasteEdit->clear();
    QFileDialog::getOpenFileName(this, tr("Open image"),
                                 QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                 tr("images (*.png *.jpg *.bmp *.jpeg)"));
}

void KeyWidget::confirmTrust()
{
    const auto answer = MessageBoxes::exec(this, QMessageBox::Question, tr("Keys verification"),
                                           tr("Are you sure the keys match?\nOtherwise, proceed at your own risk."),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // Gone offline while asked: the button is off now and says why.
    if (answer != QMessageBox::Yes || !offlineNote.isEmpty())
        return;
    // The signal goes out before the panel closes, so directly connected receivers run while it is
    // still open. With another answer than Yes, the panel stays as it was.
    emit trustClicked();
    close();
}

bool KeyWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false passes the event on to its target, so selecting text and other keys keep
    // working in the label.
    if (watched != keyLabel || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->matches(QKeySequence::Copy))
        return false;
    // Copies just the selected part, without its grouping. Returning true then stops the label
    // from handling the shortcut itself and putting the spaced text on the clipboard instead.
    QApplication::clipboard()->setText(bareDigits(keyLabel->selectedText()));
    return true;
}

void KeyWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
}

void KeyWidget::mousePressEvent(QMouseEvent* event)
{
    dragging = event->button() == Qt::LeftButton;
    // Remembers where inside the window the cursor took hold. With the window at (100, 100) and a
    // press at (130, 110) the offset is (30, 10); moving the cursor to (230, 160) puts the window
    // at (200, 150).
    if (dragging)
        dragOffset = event->globalPos() - pos();
}

void KeyWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Without mouse tracking, Qt sends moves only while a button is held, so the flag needs no
    // reset on release; the next press sets it anew.
    if (!dragging)
        return;
    move(event->globalPos() - dragOffset);
    event->setAccepted(false);
}
