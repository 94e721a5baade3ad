/*
 * Fills a tree of entries on demand and lists files beside it. A folder with children starts with
 * a single placeholder, which the real items replace when it is first opened or listed. The list
 * draws from `rows_`, filled either from tree items or from search results, which have no item. As
 * the list asks for texts only when it needs them, the order matters: empty the list, fill
 * `rows_`, then append the list's rows.
 */
#include "browser/entry_panes.h"

#include "platform/ui/controls.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/shell_icons.h"

namespace morvask {
namespace {

/// A placeholder is told by having no record, so a real file may have any name.
bool awaitsChildren(TreeItem folder)
{
    return folder->children.size() == 1 && !folder->children.front()->data;
}

/// Wide enough for a typical text in any font.
void setColumnWidths(CCheckListCtrl& list)
{
    const QString date = "00/00/0000  00:00 PM";
    int column = 0;
    for (const QString& sample : {QString("[_] A rather long name of a file.txt"), date, date, date,
                                  QString("1000.00 MB"), QString("Attribute")})
        list.setColumnWidth(column++, list.fontMetrics().horizontalAdvance(sample + "M"));
}

} // namespace

EntryPanes::EntryPanes(const FileSystemHabits& habits)
    : habits_(habits)
    , tree_(named<CCheckTreeCtrl>("tree"))
    , list_(named<CCheckListCtrl>("fileList",
                                  QStringList{"File(s) List", "Creation Time", "Access Time",
                                              "Modification Time", "Size", "Attribute"},
                                  [this](int row) { return textsOfRow(row); }))
{
    tree_->setSmartCheck(true);
    setColumnWidths(*list_);
    firstColumnWidth_ = list_->columnWidth(0);
    // Fitting a column to a sample of the rows costs the same for any number of them.
    constexpr int sampledRows = 100;
    list_->horizontalHeader()->setResizeContentsPrecision(sampledRows);
    addWidget(tree_);
    addWidget(list_);
    setChildrenCollapsible(false);
    setSizes({267, 480});
    connect(tree_, &CCheckTreeCtrl::itemExpanded, this, &EntryPanes::onTreeItemExpanding);
    connect(tree_, &CCheckTreeCtrl::labelClicked, this, &EntryPanes::onTreeLabelClick);
    connect(tree_, &CCheckTreeCtrl::itemDoubleClicked, this, &EntryPanes::onTreeDblClick);
    connect(list_, &CCheckListCtrl::rowChecked, this, &EntryPanes::onListClick);
}

void EntryPanes::insertRootItem()
{
    // Without a record the root has no entry behind it: clicks on it list nothing, and
    // `selectedEntry()` gives none for it.
    const auto record = habits_.rootHasRecord ? std::optional<std::uint64_t>(rootEntry) : std::nullopt;
    rootItem_ = tree_->InsertItem({toQString(rootName), CShellIcons::getFolderIconIndex(), record});
}

void EntryPanes::showEntries(const EntryTree& entries, const std::vector<EntryId>& topLevel)
{
    // Only a pointer is kept, so the entries must outlive their display here.
    entries_ = &entries;
    if (rootItem_ == nullptr)
        insertRootItem();
    insertChildren(rootItem_, topLevel);
    tree_->Expand(rootItem_);
}

const Entry* EntryPanes::entryOf(TreeItem item) const
{
    return item != nullptr && item->data ? &entries_->entry(static_cast<EntryId>(*item->data)) : nullptr;
}

std::optional<EntryId> EntryPanes::selectedEntry() const
{
    const TreeItem item = tree_->selectedItem();
    if (item == nullptr || !item->data)
        return std::nullopt;
    return static_cast<EntryId>(*item->data);
}

void EntryPanes::insertChildren(TreeItem parent, const std::vector<EntryId>& children)
{
    using enum FileSystemHabits::RedChildren;
    const Entry* folder = entryOf(parent);
    // The habit counts only below a deleted folder. With `folders`, a live subfolder there turns
    // red but a live file does not; a deleted child is red in any case.
    const auto redChildren = folder != nullptr && folder->isDeleted ? habits_.redChildren : none;
    CShellIcons& icons = CShellIcons::getSystemImageList();

    std::vector<NewTreeItem> items;
    items.reserve(children.size());
    for (const EntryId id : children) {
        const Entry& child = entries_->entry(id);
        const QString name = toQString(child.name);
        const bool isRed =
            child.isDeleted || redChildren == all || (redChildren == folders && child.isFolder);
        items.push_back({name,
                         child.isFolder ? CShellIcons::getFolderIconIndex() : icons.getFileIconIndex(name),
                         id, isRed});
    }
    if (awaitsChildren(parent))
        tree_->ReplaceOnlyChild(std::move(items), parent);
    else
        tree_->InsertItems(std::move(items), parent);
    addPlaceholderChildren(parent);
}

// Makes children that have entries below them expandable without reading those entries yet. Each
// child of `parent` must have a record by now, so the placeholder of `parent` itself has to be
// replaced first.
void EntryPanes::addPlaceholderChildren(TreeItem parent)
{
    for (const TreeItem child : parent->children) {
        if (entryOf(child)->firstChild != noEntry)
            tree_->InsertItem({"..DUMY.."}, child);
    }
}

void EntryPanes::fillFolderItem(TreeItem folder)
{
    // Files, folders already filled and a root without a record end here, so repeated calls insert
    // nothing twice.
    if (!folder->data || !awaitsChildren(folder))
        return;
    // Read before the insertion, so that the new children cannot influence the answer.
    const bool wasChecked = CCheckTreeCtrl::GetCheck(folder);
    insertChildren(folder, entries_->children(static_cast<EntryId>(*folder->data)));
    if (wasChecked && habits_.childrenTakeCheck)
        tree_->SetCheck(folder, true);
}

void EntryPanes::onTreeItemExpanding(TreeItem item)
{
    fillFolderItem(item);
    if (habits_.openingEmptiesList && item->data && !item->children.empty())
        startList(rowKind_);
}

void EntryPanes::onTreeLabelClick(TreeItem item)
{
    if (item->data)
        listFiles(Rows::files, item);
}

void EntryPanes::onTreeDblClick(TreeItem item)
{
    if (!item->data)
        return;
    if (entryOf(item)->isFolder)
        listFiles(Rows::namesOnly, item);
    else
        emit fileDoubleClicked(static_cast<EntryId>(*item->data));
}

void EntryPanes::onListClick(int row, bool checked)
{
    tree_->SetCheck(rows_[row].item, checked);
}

void EntryPanes::startList(Rows kind)
{
    // The list loses its rows before `rows_` does, so it cannot ask for the texts of a row that is
    // gone.
    list_->deleteAllRows();
    rows_.clear();
    rowKind_ = kind;
}

/// The files of a folder item, or a file item itself.
void EntryPanes::listFiles(Rows kind, TreeItem item)
{
    // This must come first: a placeholder has no record, so an unfilled folder would list nothing.
    fillFolderItem(item);
    startList(kind);
    const auto addIfFile = [this](TreeItem candidate) {
        if (candidate->data && !entryOf(candidate)->isFolder)
            rows_.push_back({static_cast<EntryId>(*candidate->data), candidate});
    };
    // A file adds itself. A folder adds only the files directly in it: two subfolders and three
    // files give three rows.
    addIfFile(item);
    std::ranges::for_each(item->children, addIfFile);
    list_->appendRows(static_cast<int>(rows_.size()));
    fitFirstColumn();
}

void EntryPanes::fitFirstColumn()
{
    list_->resizeColumnToContents(0);
    // The maximum keeps the upper bound from falling below the lower one, which `std::clamp`
    // requires. With a first width of 250, a viewport of 900 allows 250 to 600, and one of 300
    // fixes the column at 250.
    const int widest = std::max(firstColumnWidth_, list_->viewport()->width() * 2 / 3);
    list_->setColumnWidth(0, std::clamp(list_->columnWidth(0), firstColumnWidth_, widest));
}

// Further calls add behind the rows present, and the result is the total. These rows have no tree
// item, so the list must not be of the kind `namesOnly`, whose text comes from the item.
std::size_t EntryPanes::addSearchResults(const std::vector<EntryId>& files)
{
    for (const EntryId file : files)
        rows_.push_back({file});
    list_->appendRows(static_cast<int>(files.size()));
    return rows_.size();
}

QStringList EntryPanes::textsOfRow(int row) const
{
    const auto [file, item] = rows_[row];
    if (rowKind_ == Rows::namesOnly)
        return {item->text};
    // A search result shows where the file lies. The path starts with its separator, so a root
    // text of "Root" gives "Root\docs\a.txt".
    const QString name = item != nullptr
                             ? item->text
                             : rootItem_->text + toQString(entries_->pathBelow(rootEntry, file, u'\\'));
    const EntryTimeTexts texts = entries_->getEntryTimeTexts(file);
    return {name,
            toQString(texts.created),
            toQString(texts.accessed),
            toQString(texts.modified),
            toQString(entries_->getSizeText(file)),
            toQString(texts.attributes)};
}

} // namespace morvask
