#pragma once

#include <QAbstractItemModel>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace morvask {

/// What the owner of a tree says about an item.
struct NewTreeItem {
    QString text;
    /// An index of `CShellIcons`.
    int image = 0;
    /// The owner's own value.
    std::optional<std::uint64_t> data = {};
    bool isRed = false;
};

/// An item as the model keeps it, with the counts that make checking a folder cheap.
struct TreeItemData : NewTreeItem {
    TreeItemData* parent = nullptr;
    int row = 0;
    std::vector<TreeItemData*> children = {};
    bool checked = false;
    std::int64_t descendantCount = 0;
    std::int64_t checkedDescendantCount = 0;
    /// The width of the text, which the tree measured with the fonts of its `measuredIn`; 0 for none yet.
    mutable int textWidth = 0;
    mutable std::uint32_t measuredIn = 0;
};

/// Owners look at items freely, and change them through the tree. Null stands for the top level.
using TreeItem = const TreeItemData*;

/// The items of a `CCheckTreeCtrl` and the counts behind its tri-state boxes.
class CheckTreeModel final : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    static TreeItem itemAt(const QModelIndex& index)
    {
        return static_cast<TreeItem>(index.constInternalPointer());
    }
    QModelIndex indexOf(TreeItem item) const;
    const std::vector<TreeItemData*>& childrenOf(TreeItem item) const
    {
        return item != nullptr ? item->children : top_.children;
    }
    std::int64_t checkedCount() const { return top_.checkedDescendantCount; }

    void insert(TreeItem parent, std::vector<NewTreeItem> items);
    void remove(TreeItem item);
    void clear();
    void setCheck(TreeItem item, bool checked);
    void change(TreeItem item, const std::function<void(NewTreeItem&)>& edit);

    /// Checks reach descendants and ancestors. To be set while the tree is empty.
    bool smartCheck = false;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override
    {
        return static_cast<int>(childrenOf(itemAt(parent)).size());
    }
    int columnCount(const QModelIndex& /*parent*/) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    TreeItemData& own(TreeItem item) { return item != nullptr ? *item->parent->children[item->row] : top_; }
    /// Tells a folder and those above it that items below it came or went, or were checked or unchecked.
    void carryUp(TreeItemData* folder, std::int64_t added, std::int64_t newlyChecked) const;

    /// The unseen parent of the top level.
    TreeItemData top_;
    /// All items lie side by side, so that no depth needs recursion to be freed.
    std::deque<TreeItemData> records_;
};

} // namespace morvask
