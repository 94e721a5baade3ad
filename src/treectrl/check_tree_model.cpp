#include "treectrl/check_tree_model.h"

#include <QColor>

namespace morvask {

QModelIndex CheckTreeModel::indexOf(TreeItem item) const
{
    return item == nullptr || item == &top_ ? QModelIndex() : createIndex(item->row, 0, item);
}

QModelIndex CheckTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    return row >= 0 && row < rowCount(parent) && column == 0 ? indexOf(childrenOf(itemAt(parent))[row])
                                                             : QModelIndex();
}

QModelIndex CheckTreeModel::parent(const QModelIndex& child) const
{
    return child.isValid() ? indexOf(itemAt(child)->parent) : QModelIndex();
}

QVariant CheckTreeModel::data(const QModelIndex& index, int role) const
{
    const TreeItem item = itemAt(index);
    if (item == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole: return item->text;
    case Qt::ForegroundRole: return item->isRed ? QColor(Qt::red) : QVariant();
    case Qt::CheckStateRole:
        if (item->checked)
            return Qt::Checked;
        return smartCheck && item->checkedDescendantCount != 0 ? Qt::PartiallyChecked : Qt::Unchecked;
    default: return {};
    }
}

void CheckTreeModel::carryUp(TreeItemData* folder, std::int64_t added, std::int64_t newlyChecked) const
{
    for (; folder != nullptr; folder = folder->parent) {
        folder->descendantCount += added;
        folder->checkedDescendantCount += newlyChecked;
        const bool allChecked = folder->checkedDescendantCount == folder->descendantCount;
        if (smartCheck && folder->descendantCount != 0 && folder->checked != allChecked) {
            folder->checked = allChecked;
            newlyChecked += allChecked ? 1 : -1;
        }
    }
}

void CheckTreeModel::insert(TreeItem parent, std::vector<NewTreeItem> items)
{
    if (items.empty())
        return;
    TreeItemData& folder = own(parent);
    int row = static_cast<int>(folder.children.size());
    beginInsertRows(indexOf(parent), row, row + static_cast<int>(items.size()) - 1);
    for (NewTreeItem& item : items)
        folder.children.push_back(&records_.emplace_back(TreeItemData{std::move(item), &folder, row++}));
    carryUp(&folder, std::ssize(items), 0);
    endInsertRows();
}

void CheckTreeModel::remove(TreeItem item)
{
    TreeItemData& folder = *item->parent;
    beginRemoveRows(indexOf(&folder), item->row, item->row);
    for (auto later = folder.children.erase(folder.children.begin() + item->row);
         later != folder.children.end(); ++later)
        --(*later)->row;
    carryUp(&folder, -(item->descendantCount + 1), -(item->checkedDescendantCount + (item->checked ? 1 : 0)));
    endRemoveRows();
}

void CheckTreeModel::clear()
{
    beginResetModel();
    top_ = {};
    records_.clear();
    endResetModel();
}

void CheckTreeModel::setCheck(TreeItem item, bool checked)
{
    const auto checkedIn = [item] { return item->checkedDescendantCount + (item->checked ? 1 : 0); };
    const std::int64_t before = checkedIn();
    std::vector<TreeItemData*> pending{&own(item)};
    while (!pending.empty()) {
        TreeItemData& record = *pending.back();
        pending.pop_back();
        record.checked = checked;
        if (smartCheck) {
            record.checkedDescendantCount = checked ? record.descendantCount : 0;
            pending.insert(pending.end(), record.children.begin(), record.children.end());
        }
    }
    carryUp(item->parent, 0, checkedIn() - before);
}

void CheckTreeModel::change(TreeItem item, const std::function<void(NewTreeItem&)>& edit)
{
    edit(own(item));
    item->measuredIn = 0;
    emit dataChanged(indexOf(item), indexOf(item));
}

} // namespace morvask
