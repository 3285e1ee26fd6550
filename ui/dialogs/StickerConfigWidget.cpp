/*
 * Lists the sticker packs as rows and lets the user toggle and reorder them before confirming. The
 * contents are built on the first onStickersInit; later calls only refresh the existing rows
 * through the pack source. The order of widgets in rowsLayout is the list itself: rows, indexOf,
 * resort and swapRows all read or change it there. Handle signals from the rows start and stop a
 * row drag, while the dialog's own mouse events carry it out or move the window. DONE sends the
 * ids of the installed rows, and rejecting the dialog reloads the rows from their packs.
 */
#include "ui/dialogs/StickerConfigWidget.h"

#include "ui/dialogs/StickerConfigItemWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

StickerConfigWidget::StickerConfigWidget(QWidget* parent)
    : QDialog(parent)
{
    setProperty("type", QStringLiteral("white"));
    setWindowTitle(tr("Stickers"));
    // No frame; a size grip in the corner keeps the window resizable.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

QWidget* StickerConfigWidget::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footerStickerConfigWidget"));
    footer->setProperty("type", QStringLiteral("white"));
    footer->setFixedHeight(60);
    auto* done = new QPushButton(tr("DONE"), footer);
    doneButton = done;
    // Applies a note that was set before the footer existed; setOfflineNote handles the ones that
    // come later.
    done->setEnabled(offlineNote.isEmpty());
    done->setToolTip(offlineNote);
    done->setProperty("type", QStringLiteral("link"));
    done->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 20, 10);
    layout->addWidget(new QSizeGrip(footer), 0, Qt::AlignLeft | Qt::AlignBottom);
    layout->addWidget(done, 0, Qt::AlignRight);
    connect(done, &QPushButton::clicked, this, [this] {
        QList<quint32> ids;
        // The ids go out in row order from top to bottom, so the list carries the chosen order as
        // well as the selection.
        for (const StickerConfigItemWidget* row : rows()) {
            if (row->isInstalled())
                ids << row->getPackId();
        }
        emit changesAccepted(ids);
        accept();
    });
    return footer;
}

QWidget* StickerConfigWidget::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("headerChatWidget"));
    header->setFixedHeight(50);
    auto* label = new QLabel(tr("STICKERS"), header);
    label->setObjectName(QStringLiteral("stickerHeaderConfigLabel"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, Qt::AlignLeft);
    return header;
}

void StickerConfigWidget::setOfflineNote(const QString& note)
{
    offlineNote = note;
    // Built with the first packs.
    if (!doneButton)
        return;
    doneButton->setEnabled(note.isEmpty());
    doneButton->setToolTip(note);
}

// The first call fixes which packs have rows. On a later one the map is not read, and a second
// layout or a second set of connections is never made.
void StickerConfigWidget::onStickersInit(QHash<quint32, QSharedPointer<StickerManager::StickerPack>> map)
{
    if (built) {
        onStickersUpdated();
        return;
    }
    built = true;
    QWidget* footer = buildFooter();

    auto* scroll = new QScrollArea(this);
    scroll->setProperty("type", QStringLiteral("white"));
    scroll->setObjectName(QStringLiteral("customScroll"));
    auto* bar = new QScrollBar(Qt::Vertical, scroll);
    bar->setObjectName(QStringLiteral("customScrollBar"));
    scroll->setVerticalScrollBar(bar);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* container = new QWidget(scroll);
    container->setProperty("type", QStringLiteral("white"));
    rowsLayout = new QVBoxLayout(container);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    // A QHash iterates in no particular order, so the rows are added as they come and resort()
    // arranges them afterwards.
    for (const QSharedPointer<StickerManager::StickerPack>& pack : map) {
        if (!pack)
            continue;
        auto* row = new StickerConfigItemWidget(pack, container);
        rowsLayout->addWidget(row);
        connect(row, &StickerConfigItemWidget::moveButtonPressed, this, &StickerConfigWidget::onMoveButtonPressed);
        connect(row, &StickerConfigItemWidget::moveButtonReleased, this, &StickerConfigWidget::onMoveButtonReleased);
    }
    resort();
    scroll->setWidget(container);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the horizontal scroll bar off, a narrower area would cut the rows off with no way to
    // reach the rest.
    scroll->setMinimumWidth(container->sizeHint().width() + 20);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 20, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader(), 0, Qt::AlignTop);
    layout->addWidget(scroll);
    layout->addWidget(footer, 0, Qt::AlignBottom);
    // Cancelling drops unconfirmed toggles and moves, as each row takes its state and order from
    // its pack again. Without a pack source the rows keep what they have.
    connect(this, &QDialog::rejected, this, &StickerConfigWidget::onStickersUpdated);
}

QList<StickerConfigItemWidget*> StickerConfigWidget::rows() const
{
    QList<StickerConfigItemWidget*> list;
    // Before the first packs arrive there is no layout, and the list is empty. The cast leaves out
    // layout items that are not rows.
    for (int i = 0; rowsLayout && i < rowsLayout->count(); ++i) {
        if (auto* row = qobject_cast<StickerConfigItemWidget*>(rowsLayout->itemAt(i)->widget()))
            list << row;
    }
    return list;
}

int StickerConfigWidget::indexOf(uint packId) const
{
    const QList<StickerConfigItemWidget*> list = rows();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i]->getPackId() == packId)
            return i;
    }
    return -1;
}

void StickerConfigWidget::onStickersUpdated()
{
    for (StickerConfigItemWidget* row : rows())
        row->updatePackData(m_packSource ? m_packSource(row->getPackId()) : nullptr);
    resort();
}

// Bubble sort directly on the layout: installed rows come first, and within each group the order
// value rises. Rows (order 2, installed), (1, not installed), (1, installed) end as (1,
// installed), (2, installed), (1, not installed). Rows with equal state and order keep their
// places. n passes over neighbouring pairs are enough for any starting order.
void StickerConfigWidget::resort()
{
    const int n = rows().size();
    if (n < 2)
        return;
    for (int pass = 0; pass < n; ++pass) {
        for (int i = 0; i + 1 < n; ++i) {
            // Read again for each pair, because the swap below changes the layout.
            const QList<StickerConfigItemWidget*> list = rows();
            StickerConfigItemWidget* upper = list[i];
            StickerConfigItemWidget* lower = list[i + 1];
            const bool sameState = upper->isInstalled() == lower->isInstalled();
            if ((sameState && lower->getOrder() < upper->getOrder()) || (!upper->isInstalled() && lower->isInstalled())) {
                rowsLayout->removeWidget(lower);
                rowsLayout->insertWidget(i, lower);
            }
        }
    }
}

// Moves the row of `moving` to the place of `target`; the rows between shift by one. An unknown id
// or a row dropped on itself changes nothing.
void StickerConfigWidget::swapRows(uint target, uint moving)
{
    if (target == moving || rows().size() < 2)
        return;
    const int t = indexOf(target);
    const int m = indexOf(moving);
    if (t < 0 || m < 0)
        return;
    qDebug() << "swap" << t << m;
    StickerConfigItemWidget* row = rows().at(m);
    rowsLayout->removeWidget(row);
    // Index t is right in both directions: after the removal, inserting at t makes the row end at
    // t, whether it came from above or below.
    rowsLayout->insertWidget(t, row);
    // The rows from t to m hand their order values round in row order, so a
    // later sort keeps what the user sees (for neighbours: the two swap).
    const QList<StickerConfigItemWidget*> list = rows();
    const int first = qMin(t, m);
    const int last = qMax(t, m);
    QList<int> orders;
    for (int i = first; i <= last; ++i)
        orders << list[i]->getOrder();
    // Example: rows A, B, C with orders 1, 2, 3, and C moved onto A. The layout is now C, A, B
    // with orders 3, 1, 2; sorted and dealt out again, C gets 1, A gets 2 and B gets 3.
    std::sort(orders.begin(), orders.end());
    for (int i = first; i <= last; ++i)
        list[i]->setOrder(orders[i - first]);
}

void StickerConfigWidget::onMoveButtonPressed(uint id)
{
    qDebug() << "StickerConfigWidget::onMoveButtonPressed(uint id)" << id;
    // The two kinds of drag exclude each other here, or the window would follow the mouse along
    // with the row.
    windowMoving = false;
    rowMoving = true;
    movingPackId = id;
}

void StickerConfigWidget::onMoveButtonReleased(uint id)
{
    qDebug() << "StickerConfigWidget::onMoveButtonReleased(uint id)" << id;
    windowMoving = false;
    rowMoving = false;
    movingPackId = 0;
}

void StickerConfigWidget::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
    windowMoving = false;
    if (event->button() == Qt::LeftButton) {
        // Distance from the window's corner to the mouse. Pressed at (500, 300) with the window at
        // (400, 250) it is (100, 50); a move to (520, 310) then puts the window at (420, 260).
        dragOffset = event->globalPos() - pos();
        windowMoving = true;
    }
}

void StickerConfigWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (rowMoving) {
        // childAt() returns the innermost widget. Over a handle its parent is the row; over a
        // row's bare area it is the row itself. Over a title or picture the cast fails and nothing
        // moves.
        QWidget* under = childAt(event->pos());
        if (under && under->objectName() == QLatin1String("moveStickerButton"))
            under = under->parentWidget();
        if (auto* row = qobject_cast<StickerConfigItemWidget*>(under)) {
            qDebug() << "over row" << row << row->getPackId() << movingPackId;
            // Runs on every move event; while the mouse is over the dragged row itself, both ids
            // are equal and swapRows returns at once.
            swapRows(row->getPackId(), movingPackId);
        }
    }
    if (windowMoving)
        move(event->globalPos() - dragOffset);
    event->ignore();
}

void StickerConfigWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
    windowMoving = false;
}
