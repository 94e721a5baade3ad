#include "treectrl/check_tree.h"

#include "platform/ui/shell_icons.h"
#include "treectrl/check_images.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace morvask {
namespace {

constexpr int imageSize = 16;
constexpr int gap = 3;

} // namespace

/// Draws an item as the tree lays it out: check box, icon, and a label in red where the item asks for it.
class CCheckTreeCtrl::Painter final : public QStyledItemDelegate {
public:
    explicit Painter(CCheckTreeCtrl& tree)
        : QStyledItemDelegate(&tree)
        , tree_(tree)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {tree_.widthOf(CheckTreeModel::itemAt(index), 0),
                std::max(imageSize, option.fontMetrics.height()) + gap};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const TreeItem item = CheckTreeModel::itemAt(index);
        const ItemRects rects = tree_.rectsIn(option.rect, item);
        painter->fillRect(option.rect, option.palette.base());
        painter->drawPixmap(rects.checkBox, tree_.stateImageOf(index));
        CShellIcons::getSystemImageList().icon(item->image).paint(painter, rects.image);

        const bool isSelected = option.state.testFlag(QStyle::State_Selected);
        if (isSelected)
            painter->fillRect(rects.label, option.palette.highlight());
        const QColor ownColor = item->isRed ? QColor(Qt::red) : option.palette.color(QPalette::Text);
        painter->setPen(isSelected ? option.palette.color(QPalette::HighlightedText) : ownColor);
        painter->drawText(rects.label, Qt::AlignCenter | Qt::TextSingleLine, item->text);
    }

private:
    CCheckTreeCtrl& tree_;
};

CCheckTreeCtrl::CCheckTreeCtrl()
{
    setModel(&items_);
    setItemDelegate(new Painter(*this));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The view fits the column to the rows in sight, which change when a scroll bar comes or goes, and the
    // bar with them, for good when the widest row sits at the bottom edge. This tree keeps the width of every
    // open row that has been in sight instead, which rows that come into sight can only widen. Only rows in
    // sight are measured, since shaping the text of a whole large folder would freeze its first open.
    const auto forgetWidth = [this] { widestRow_.reset(); };
    connect(&items_, &QAbstractItemModel::rowsRemoved, this, forgetWidth);
    connect(&items_, &QAbstractItemModel::modelReset, this, forgetWidth);
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& folder) { forgetWidestRowIn(CheckTreeModel::itemAt(folder)); });
    // The view lays out no rows for a new text.
    connect(&items_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& item) {
        forgetWidestRowIn(CheckTreeModel::itemAt(item));
        updateGeometries();
    });
    connect(this, &QTreeView::expanded,
            [this](const QModelIndex& index) { emit itemExpanded(CheckTreeModel::itemAt(index), true); });
    connect(this, &QTreeView::collapsed,
            [this](const QModelIndex& index) { emit itemExpanded(CheckTreeModel::itemAt(index), false); });
    Initialize();
}

void CCheckTreeCtrl::Initialize()
{
    DeleteAllItems();
    stateImages_ = buildCheckImages(*this, style(), imageSize);
    setSmartCheck(false);
}

TreeItem CCheckTreeCtrl::InsertItem(NewTreeItem item, TreeItem parent)
{
    InsertItems({std::move(item)}, parent);
    return items_.childrenOf(parent).back();
}

void CCheckTreeCtrl::InsertItems(std::vector<NewTreeItem> items, TreeItem parent)
{
    items_.insert(parent, std::move(items));
    viewport()->update();
}

void CCheckTreeCtrl::ReplaceOnlyChild(std::vector<NewTreeItem> items, TreeItem parent)
{
    const TreeItem child = parent->children.front();
    items_.setCheck(child, false);
    items_.change(child, [&items](NewTreeItem& changed) { changed = std::move(items.front()); });
    items.erase(items.begin());
    InsertItems(std::move(items), parent);
}

void CCheckTreeCtrl::DeleteItem(TreeItem item)
{
    if (item != nullptr)
        items_.remove(item);
    viewport()->update();
}

void CCheckTreeCtrl::DeleteAllItems()
{
    hotItem_ = pressedBox_ = nullptr;
    items_.clear();
}

void CCheckTreeCtrl::SetCheck(TreeItem item, bool checked)
{
    if (item == nullptr)
        return;
    items_.setCheck(item, checked);
    viewport()->update();
    emit checkBoxClicked(item, checked);
}

void CCheckTreeCtrl::SetItemText(TreeItem item, const QString& text)
{
    if (item != nullptr)
        items_.change(item, [&text](NewTreeItem& changed) { changed.text = text; });
}

void CCheckTreeCtrl::SetItemTextColor(TreeItem item)
{
    if (item != nullptr)
        items_.change(item, [](NewTreeItem& changed) { changed.isRed = true; });
}

CCheckTreeCtrl::ItemRects CCheckTreeCtrl::rectsIn(const QRect& row, TreeItem item) const
{
    const QRect checkBox(row.left(), row.top() + ((row.height() - imageSize) / 2), imageSize, imageSize);
    const QRect image = checkBox.translated(imageSize + gap, 0);
    const int textWidth = item != nullptr ? textWidthOf(item) : 0;
    return {checkBox, image, QRect(image.right() + gap, row.top(), textWidth + (2 * gap), row.height())};
}

/// Measuring is slow for some scripts, and a row that stays in sight is laid out again and again.
int CCheckTreeCtrl::textWidthOf(TreeItem item) const
{
    if (!isMeasured(item)) {
        item->textWidth = fontMetrics().horizontalAdvance(item->text);
        item->measuredIn = fontGeneration_;
    }
    return item->textWidth;
}

int CCheckTreeCtrl::widthOf(TreeItem item, int indents) const
{
    return (indents * indentation()) + rectsIn({}, item).label.right() + gap;
}

int CCheckTreeCtrl::indentsOf(TreeItem item) const
{
    int indents = rootIsDecorated() ? 1 : 0;
    for (TreeItem above = item->parent; above->parent != nullptr; above = above->parent)
        ++indents;
    return indents;
}

int CCheckTreeCtrl::sizeHintForColumn(int /*column*/) const
{
    if (!widestRow_)
        widestRow_ = widestMeasuredRow();
    const int bottom = viewport()->height();
    for (QModelIndex row = indexAt({columnViewportPosition(0), 0});
         row.isValid() && visualRect(row).top() < bottom; row = indexBelow(row)) {
        const TreeItem item = CheckTreeModel::itemAt(row);
        widestRow_->widen(item, widthOf(item, indentsOf(item)));
    }
    return widestRow_->width;
}

CCheckTreeCtrl::WidestRow CCheckTreeCtrl::widestMeasuredRow() const
{
    WidestRow widest;
    std::vector<std::pair<TreeItem, int>> open{{nullptr, rootIsDecorated() ? 1 : 0}};
    while (!open.empty()) {
        const auto [parent, indents] = open.back();
        open.pop_back();
        for (const TreeItem child : items_.childrenOf(parent)) {
            if (isMeasured(child))
                widest.widen(child, widthOf(child, indents));
            if (!child->children.empty() && isExpanded(items_.indexOf(child)))
                open.emplace_back(child, indents + 1);
        }
    }
    return widest;
}

/// The tree narrows only when the widest row closes or changes, so that closing a folder seldom costs a look
/// at every open row.
void CCheckTreeCtrl::forgetWidestRowIn(TreeItem folder)
{
    for (TreeItem above = widestRow_ ? widestRow_->item : nullptr; above != nullptr; above = above->parent) {
        if (above == folder) {
            widestRow_.reset();
            return;
        }
    }
}

const QPixmap& CCheckTreeCtrl::stateImageOf(const QModelIndex& index) const
{
    constexpr std::array byCheckState{checkImage::unchecked, checkImage::triState, checkImage::checked};
    return stateImages_[byCheckState.at(index.data(Qt::CheckStateRole).toInt()) +
                        (isEnabled() ? 0 : checkImage::disabled) +
                        (CheckTreeModel::itemAt(index) == hotItem_ ? checkImage::hot : 0)];
}

/// The view fits its column to the rows in sight when they are laid out, but not when they scroll into sight.
void CCheckTreeCtrl::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    if (dy != 0 && sizeHintForColumn(0) > columnWidth(0))
        header()->resizeSections(QHeaderView::ResizeToContents);
}

/// A scroll bar that comes with a wider row, or a lower window, keeps the selected row in sight.
void CCheckTreeCtrl::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    const auto below = [this](int height) { return visualRect(currentIndex()).bottom() >= height; };
    if (!currentIndex().isValid() || below(event->oldSize().height()))
        return;
    QScrollBar& bar = *verticalScrollBar();
    while (below(event->size().height()) && visualRect(currentIndex()).top() > 0 &&
           bar.value() < bar.maximum())
        bar.setValue(bar.value() + bar.singleStep());
}

/// Only the label shows the selection, not the room in front of the item.
void CCheckTreeCtrl::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    painter->fillRect(rect, palette().base());
    QTreeView::drawBranches(painter, rect, index);
}

void CCheckTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    const TreeItem item = CheckTreeModel::itemAt(index);
    const ItemRects rects = rectsOf(index);
    const bool isLeft = event->button() == Qt::LeftButton;
    pressedBox_ = isLeft && rects.checkBox.contains(event->pos()) ? item : nullptr;
    QTreeView::mousePressEvent(event);
    if (item != nullptr)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);

    if (isLeft && item != nullptr && rects.label.contains(event->pos()))
        emit labelClicked(item);
    else if (event->button() == Qt::RightButton && !items_.childrenOf(nullptr).empty())
        emit rightClicked(item);
}

void CCheckTreeCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    const TreeItem item = std::exchange(pressedBox_, nullptr);
    const QModelIndex index = indexAt(event->pos());
    if (item != nullptr && item == CheckTreeModel::itemAt(index) &&
        rectsOf(index).checkBox.contains(event->pos())) {
        hotItem_ = item;
        SetCheck(item, !GetCheck(item));
    }
}

void CCheckTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    const ItemRects rects = rectsOf(index);
    if (!index.isValid() || event->button() != Qt::LeftButton ||
        !rects.checkBox.united(rects.label).contains(event->pos())) {
        // On a branch button, the second of two quick clicks is a click like the first.
        mousePressEvent(event);
        return;
    }
    // On the box, the first click has toggled it already.
    emit itemDoubleClicked(CheckTreeModel::itemAt(index));
    if (items_.rowCount(index) != 0)
        setExpanded(index, !isExpanded(index));
}

void CCheckTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space: SetCheck(selectedItem(), !GetCheck(selectedItem())); break;
    // The view would rather scroll, or move to the parent, when the tree is scrolled sideways.
    case Qt::Key_Right:
    case Qt::Key_Left:
        if (const bool opens = event->key() == Qt::Key_Right;
            model()->hasChildren(currentIndex()) && isExpanded(currentIndex()) != opens)
            Expand(selectedItem(), opens);
        else
            QTreeView::keyPressEvent(event);
        break;
    case Qt::Key_Plus: Expand(selectedItem(), true); break;
    case Qt::Key_Minus: Expand(selectedItem(), false); break;
    case Qt::Key_Asterisk: expandAllBelow(selectedItem()); break;
    default: QTreeView::keyPressEvent(event);
    }
}

/// Level by level, since an owner may supply an item's children only when it opens.
void CCheckTreeCtrl::expandAllBelow(TreeItem item)
{
    // The view lays open levels out by recursion.
    constexpr int mostLevels = 256;
    std::vector<TreeItem> level;
    if (item != nullptr)
        level.push_back(item);
    scheduleDelayedItemsLayout();
    for (int depth = 0; depth < mostLevels && !level.empty(); ++depth) {
        for (const TreeItem folder : std::exchange(level, {})) {
            if (!folder->children.empty())
                Expand(folder);
            level.insert(level.end(), folder->children.begin(), folder->children.end());
        }
    }
    scrollTo(currentIndex());
    horizontalScrollBar()->setValue(0);
}

void CCheckTreeCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        stateImages_ = buildCheckImages(*this, style(), imageSize);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        ++fontGeneration_;
        widestRow_.reset();
    }
    QTreeView::changeEvent(event);
}

void CCheckTreeCtrl::leaveEvent(QEvent* event)
{
    hotItem_ = nullptr;
    viewport()->update();
    QTreeView::leaveEvent(event);
}

} // namespace morvask
