#pragma once

#include "treectrl/check_tree_model.h"

#include <QTreeView>

namespace morvask {

/// A tree with tri-state check boxes and red items, which tells its page about clicks on an item's label.
/// Operations on no item do nothing.
class CCheckTreeCtrl final : public QTreeView {
    Q_OBJECT

public:
    /// The pieces of a row, in the coordinates of the viewport.
    struct ItemRects {
        QRect checkBox;
        QRect image;
        QRect label;
    };

    CCheckTreeCtrl();

    /// Empties the tree, rebuilds its box images and switches `smartCheck` off.
    void Initialize();
    /// Lets checks reach descendants and ancestors. For an empty tree.
    void setSmartCheck(bool on) { items_.smartCheck = on; }

    /// New items are unchecked and go behind those that the parent has.
    TreeItem InsertItem(NewTreeItem item, TreeItem parent = nullptr);
    void InsertItems(std::vector<NewTreeItem> items, TreeItem parent);
    /// Puts at least one item in the place of a parent's only, childless child. That is much quicker than
    /// deleting it, for which the view looks at every open item and all its ancestors.
    void ReplaceOnlyChild(std::vector<NewTreeItem> items, TreeItem parent);
    void DeleteItem(TreeItem item);
    void DeleteAllItems();

    void SetCheck(TreeItem item, bool checked);
    static bool GetCheck(TreeItem item) { return item != nullptr && item->checked; }
    std::int64_t GetCheckedCount() const { return items_.checkedCount(); }

    void Expand(TreeItem item, bool expanded = true) { setExpanded(items_.indexOf(item), expanded); }
    void SetItemText(TreeItem item, const QString& text);
    static QString GetItemText(TreeItem item) { return item != nullptr ? item->text : QString(); }
    /// Makes the item red.
    void SetItemTextColor(TreeItem item);

    TreeItem selectedItem() const { return CheckTreeModel::itemAt(currentIndex()); }
    ItemRects rectsOf(const QModelIndex& index) const
    {
        return rectsIn(visualRect(index), CheckTreeModel::itemAt(index));
    }
    /// As wide as the widest open row that has been in sight with its present text and font. No other row is
    /// measured.
    int sizeHintForColumn(int column) const override;

signals:
    void labelClicked(morvask::TreeItem item);
    void rightClicked(morvask::TreeItem item);
    /// Before the tree opens or closes the item in answer to it.
    void itemDoubleClicked(morvask::TreeItem item);
    void checkBoxClicked(morvask::TreeItem item, bool checked);
    void itemExpanded(morvask::TreeItem item, bool expanded);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class Painter;

    /// An open row that has been in sight, and the width from the tree's left edge to the end of its label.
    struct WidestRow {
        TreeItem item = nullptr;
        int width = 0;

        void widen(TreeItem row, int rowWidth)
        {
            if (rowWidth > width)
                *this = {row, rowWidth};
        }
    };

    ItemRects rectsIn(const QRect& row, TreeItem item) const;
    bool isMeasured(TreeItem item) const { return item->measuredIn == fontGeneration_; }
    int textWidthOf(TreeItem item) const;
    /// From the tree's left edge, past indentations, to the end of the label.
    int widthOf(TreeItem item, int indents) const;
    /// The indentations in front of the item's row.
    int indentsOf(TreeItem item) const;
    /// Of the open rows whose text has been measured in the present font, which it measures no other.
    WidestRow widestMeasuredRow() const;
    /// Forgets the widest row when it is the item or lies in it.
    void forgetWidestRowIn(TreeItem folder);

    const QPixmap& stateImageOf(const QModelIndex& index) const;
    void expandAllBelow(TreeItem item);

    CheckTreeModel items_;
    std::vector<QPixmap> stateImages_;
    /// The item whose box was clicked last, until the pointer leaves.
    TreeItem hotItem_ = nullptr;
    TreeItem pressedBox_ = nullptr;
    /// The widest open row that has been in sight; none after it closed or changed, or any row went, until it
    /// is needed again.
    mutable std::optional<WidestRow> widestRow_;
    /// Tells the widths of texts in the present font from those of earlier ones.
    std::uint32_t fontGeneration_ = 1;
};

} // namespace morvask
