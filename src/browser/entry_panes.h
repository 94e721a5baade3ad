#pragma once

#include "browser/check_list.h"
#include "browser/file_system_habits.h"
#include "fs/entry_tree.h"
#include "treectrl/check_tree.h"

#include <QSplitter>

namespace morvask {

/// The browser's tree, which is filled as the user opens it, and the file list beside it.
class EntryPanes final : public QSplitter {
    Q_OBJECT

public:
    explicit EntryPanes(const FileSystemHabits& habits);

    void insertRootItem();
    /// The entries must not change any more, and must outlive the panes' use.
    void showEntries(const EntryTree& entries, const std::vector<EntryId>& topLevel);
    /// None when nothing is selected, or an item that stands for no record, as the root item does unless the
    /// root folder has one.
    std::optional<EntryId> selectedEntry() const;
    void setTreeEnabled(bool enabled) { tree_->setEnabled(enabled); }

    void startSearchResults() { startList(Rows::searchResults); }
    /// Returns the number of rows.
    std::size_t addSearchResults(const std::vector<EntryId>& files);
    /// Widens the first column for the names or paths in it, as far as the other columns stay in sight.
    void fitFirstColumn();

signals:
    void fileDoubleClicked(morvask::EntryId file);

private:
    enum class Rows { files, namesOnly, searchResults };

    /// One row of the list: an entry, and the tree item that it belongs to.
    struct Row {
        EntryId file;
        /// Null for a search result.
        TreeItem item = nullptr;
    };

    /// Null for an item without a record.
    const Entry* entryOf(TreeItem item) const;
    void insertChildren(TreeItem parent, const std::vector<EntryId>& children);
    void addPlaceholderChildren(TreeItem parent);
    void fillFolderItem(TreeItem folder);

    void onTreeItemExpanding(TreeItem item);
    void onTreeLabelClick(TreeItem item);
    void onTreeDblClick(TreeItem item);
    void onListClick(int row, bool checked);

    void startList(Rows kind);
    void listFiles(Rows kind, TreeItem item);
    QStringList textsOfRow(int row) const;

    FileSystemHabits habits_;
    const EntryTree* entries_ = nullptr;
    CCheckTreeCtrl* tree_;
    CCheckListCtrl* list_;
    TreeItem rootItem_ = nullptr;
    Rows rowKind_ = Rows::files;
    std::vector<Row> rows_;
    int firstColumnWidth_ = 0;
};

} // namespace morvask
