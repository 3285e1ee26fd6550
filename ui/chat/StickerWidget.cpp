/*
 * Shows the sticker packs as a stack of pages with a bar of pack buttons below and a title line
 * above. addStickerPacks rebuilds everything from the manager's packs; button id, page index and
 * title key are the same number, which is what lets a click on a button choose its page directly.
 * The scroll area does not size the stack, so reshapeWidgets has to do it after each rebuild,
 * resize and page change. Choosing a sticker emits its text and stores its pack, which
 * loadCurrentPack selects again later.
 */
#include "ui/chat/StickerWidget.h"

#include "core/AppDir.h"
#include "core/Helpers.h"
#include "ui/chat/CustomIconButton.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr char kGroup[] = "StickerWidget";
constexpr char kCurrentPack[] = "CurrentPack";
// These two match the fixed button sizes set in addPack and addSettingsButton, 95 for a sticker
// and 55 for a pack. The column counts and the page height are computed from them, so they have to
// change together.
constexpr int kStickerPitch = 95;
constexpr int kPackPitch = 55;

QString settingsPath() { return appDir + QStringLiteral("/settings.ini"); }

void white(QWidget* widget) { widget->setProperty("type", QStringLiteral("white")); }

// Takes every item out of a grid and puts them back row by row.
void reflow(QGridLayout* grid, int columns)
{
    // The items are collected first because takeAt(0) must empty the grid before anything is put
    // back; ownership passes to this list and then back to the grid. columns must be at least 1.
    // With 3 columns, item 4 lands in row 1, column 1.
    QList<QLayoutItem*> items;
    while (QLayoutItem* item = grid->takeAt(0))
        items << item;
    for (int i = 0; i < items.size(); ++i)
        grid->addItem(items.at(i), i / columns, i % columns);
}
} // namespace

StickerWidget::StickerWidget(StickerManager* manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
{
    // Queued, so the rebuild runs from the event loop of this widget's thread and not inside the
    // manager's emit.
    if (manager)
        connect(manager, &StickerManager::initFinished, this, &StickerWidget::addStickerPacks, Qt::QueuedConnection);
    white(this);
    m_pageStack = new QStackedWidget(this);
    auto* main = new QVBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);
    m_packButtons = new QButtonGroup(this);
    m_packButtons->setExclusive(true);
    m_packBar = new QGridLayout;
    m_scrollArea = new QScrollArea;
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    white(m_pageStack);
    m_pageStack->setObjectName(QStringLiteral("sticker"));
    m_pageStack->resize(parentWidth(), m_pageStack->height());
    m_scrollArea->setWidget(m_pageStack);
    m_packBar->setSpacing(0);
    m_packBar->setContentsMargins(7, 0, 7, 0);
    buildHeader(main);
    main->addWidget(m_scrollArea);
    main->addLayout(m_packBar);
    setLayout(main);
    // With s_iconMapReady set the packs are taken at once; otherwise the widget stays empty until
    // initFinished arrives.
    if (manager && s_iconMapReady)
        addStickerPacks(manager->getStickerPacks());
    // This connection comes before the one to onPackButton: the page must already be switched when
    // reshapeWidgets measures the current one.
    connect(m_packButtons, &QButtonGroup::idClicked, m_pageStack,
            &QStackedWidget::setCurrentIndex);
    connect(m_packButtons, &QButtonGroup::idClicked, this, &StickerWidget::onPackButton);
}

void StickerWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Queued, so showing the picker does not wait for the fetch, which runs in the manager's own
    // thread.
    if (m_manager)
        QMetaObject::invokeMethod(m_manager.data(), &StickerManager::fetchMissing, Qt::QueuedConnection);
}

void StickerWidget::buildHeader(QLayout* main)
{
    m_titleLabel = new QLabel;
    m_titleLabel->setObjectName(QStringLiteral("sticker"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFixedHeight(30);
    m_closeButton = new QPushButton;
    m_closeButton->setIcon(getScaledIcon(QStringLiteral(":/icons/close_widget.png"), QSize(16, 16)));
    m_closeButton->setFixedSize(16, 16);
    m_closeButton->setIconSize(QSize(16, 16));
    white(m_closeButton);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::hide);
    // Closing emits smileClicked without a sticker text. StickerDock ties its hide() to this
    // signal, and that is how the input box comes back after the close button.
    connect(m_closeButton, &QPushButton::clicked, this, [this] { emit smileClicked(); });
    auto* header = new QHBoxLayout;
    header->addWidget(m_titleLabel);
    header->addWidget(m_closeButton, 0, Qt::AlignRight);
    header->setSpacing(0);
    header->setContentsMargins(30, 0, 35, 0);
    // The cast is unchecked: main has to be a QVBoxLayout, as the one the constructor passes is.
    static_cast<QVBoxLayout*>(main)->addLayout(header);
}

int StickerWidget::parentWidth() const { return parentWidget() ? parentWidget()->width() : width(); }

// A parent 800 wide gives (800 - 40) / 95 = 8 columns. A very narrow one would give 0, and the
// lower bound of 1 keeps reflow from dividing by zero.
int StickerWidget::stickerColumns(int parentWidth) { return std::max(1, (parentWidth - 40) / kStickerPitch); }

int StickerWidget::packColumns(int parentWidth) { return std::max(1, (parentWidth - 15) / kPackPitch); }

void StickerWidget::clearPacks()
{
    m_titlesByButton.clear();
    // Counts down because removing a page shifts the indexes of those after it. removeWidget does
    // not delete the page, so it is detached at once and destroyed later from the event loop.
    for (int i = m_pageStack->count() - 1; i >= 0; --i) {
        QWidget* page = m_pageStack->widget(i);
        m_pageStack->removeWidget(page);
        page->setParent(nullptr);
        page->hide();
        page->deleteLater();
    }
    // buttons() returns a copy of the list, so removing from the group during the loop is fine.
    // Emptying the group lets the ids start at 0 again.
    for (QAbstractButton* button : m_packButtons->buttons())
        m_packButtons->removeButton(button);
    while (QLayoutItem* item = m_packBar->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->setParent(nullptr);
            widget->hide();
            widget->deleteLater();
        }
        // Deleting the layout item frees only the item; its widget was dealt with above.
        delete item;
    }
}

void StickerWidget::addStickerPacks(QHash<quint32, QSharedPointer<StickerManager::StickerPack>> map)
{
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    clearPacks();
    QList<QSharedPointer<StickerManager::StickerPack>> packs;
    for (const auto& pack : map) {
        if (pack)
            packs << pack;
    }
    // The hash has no order of its own, so the packs are sorted by their order field; packs with
    // equal values may come out either way round.
    std::sort(packs.begin(), packs.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    int id = 0;
    for (const auto& pack : packs) {
        // The id grows only for enabled packs, so there are no gaps: three packs with the second
        // disabled get ids 0 and 1, the same as their page indexes.
        if (pack->enabled)
            addPack(*pack, id++);
    }
    if (m_packButtons->buttons().isEmpty()) {
        m_titleLabel->clear();
    } else {
        // setChecked does not emit idClicked, so the title is set by hand. The page needs no
        // switch, since a stack makes the first page added its current one.
        m_packButtons->button(0)->setChecked(true);
        m_titleLabel->setText(m_titlesByButton.value(0));
    }
    // Comes after the packs, because its id is the number of buttons already in the group.
    addSettingsButton();
    reshapeWidgets(size());
    qDebug() << "create sticker widget time" << QDateTime::currentMSecsSinceEpoch() - started;
}

void StickerWidget::addPack(const StickerManager::StickerPack& pack, int id)
{
    auto* button = new CustomIconButton(pack.titleIcon, QSize(45, 45));
    button->setCheckable(true);
    button->setFixedSize(55, 55);
    white(button);
    button->setObjectName(QStringLiteral("StickerPack"));
    button->setProperty("pack_id", pack.packId);
    m_titlesByButton.insert(id, pack.titles.value(QStringLiteral("en")));
    m_packBar->addWidget(button, 0, id);
    m_packButtons->addButton(button, id);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // A first arrangement only; reshapeWidgets lays the grid out again with stickerColumns.
    const int columns = std::max(1, parentWidth() / 100);
    int cell = 0;
    // Null stickers are skipped without using up a cell, so the grid has no holes.
    for (const QSharedPointer<StickerManager::Sticker>& sticker : pack.stickers) {
        if (!sticker)
            continue;
        auto* item = new CustomIconButton(sticker->data, QSize(90, 90));
        item->setFixedSize(95, 95);
        white(item);
        item->setObjectName(QStringLiteral("Sticker"));
        grid->addWidget(item, cell / columns, cell % columns);
        ++cell;
        // The click handler keeps copies of the text and the pack id, so it does not depend on the
        // sticker object staying alive.
        const QString text = sticker->text;
        const uint packId = sticker->packId;
        connect(item, &QPushButton::clicked, this, [this, text, packId] {
            emit smileClicked(text);
            saveCurrentPack(packId);
            hide();
        });
    }
    // reshapeWidgets looks for the grid as the first item of the page's layout, so nothing may be
    // put before it in this column.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(grid);
    auto* page = new QWidget;
    page->setLayout(column);
    m_pageStack->addWidget(page);
}

void StickerWidget::addSettingsButton()
{
    auto* settings = new QPushButton;
    settings->setIcon(getScaledIcon(QStringLiteral(":/icons/setting_blue.png"), QSize(40, 40)));
    settings->setIconSize(QSize(40, 40));
    settings->setCheckable(true);
    settings->setFixedSize(55, 55);
    white(settings);
    settings->setObjectName(QStringLiteral("StickerPack"));
    // One past the last page: with 3 packs the id is 3, no page has that index, and
    // setCurrentIndex leaves the shown page in place.
    const int id = m_packButtons->buttons().size();
    m_packBar->addWidget(settings, 0, id);
    m_packButtons->addButton(settings, id);
    connect(settings, &QPushButton::clicked, this,
            [this] { emit showSettings(mapToGlobal(QPoint(x() + width() / 2, y()))); });
}

void StickerWidget::onPackButton(int id)
{
    m_titleLabel->setText(m_titlesByButton.value(id));
    reshapeWidgets(size());
}

void StickerWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reshapeWidgets(event->size());
}

void StickerWidget::reshapeWidgets(QSize size)
{
    QWidget* page = m_pageStack->currentWidget();
    QLayout* column = page ? page->layout() : nullptr;
    auto* grid = column && column->count() > 0 ? qobject_cast<QGridLayout*>(column->itemAt(0)->layout()) : nullptr;
    // No current page means that no pack is enabled; the stack shrinks to nothing.
    if (!grid) {
        m_pageStack->resize(0, 0);
        return;
    }
    const int width = parentWidth();
    const int columns = stickerColumns(width);
    const int count = grid->count();
    reflow(grid, columns);
    // The division is done in double so that a part-filled row counts: 20 stickers in 8 columns
    // need 3 rows, and the page becomes 95 * 3 + 30 = 315 high.
    const int rows = int(std::ceil(double(count) / columns));
    m_pageStack->resize(size.width() + 5, kStickerPitch * rows + 30);
    reflow(m_packBar, packColumns(width));
}

void StickerWidget::saveCurrentPack(uint packId)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.beginGroup(QLatin1String(kGroup));
    settings.setValue(QLatin1String(kCurrentPack), packId);
    qDebug() << "pack saved" << packId;
    settings.endGroup();
}

void StickerWidget::loadCurrentPack()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // Group and key joined by a slash name the same entry that saveCurrentPack writes inside
    // beginGroup. Without a stored value the id is 0.
    const int packId = settings.value(QLatin1String(kGroup) + QLatin1Char('/') + QLatin1String(kCurrentPack), 0).toInt();
    qDebug() << "pack loaded" << packId;
    // Before the first filling the group is empty, this gives -1, and the loop does not run.
    const int packs = m_packButtons->buttons().size() - 1; // the settings button is last
    for (int id = 0; id < packs; ++id) {
        QAbstractButton* button = m_packButtons->button(id);
        if (button && packId >= 0 && button->property("pack_id").toLongLong() == packId) {
            // click() takes the same path as the user's click, so page, title and sizes all
            // follow. When no button has the stored pack, for instance because it is disabled now,
            // the current page stays.
            button->click();
            return;
        }
    }
}
