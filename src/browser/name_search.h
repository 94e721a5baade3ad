#pragma once

#include "fs/entry_tree.h"

#include <QRegularExpression>

namespace morvask {

/// Finds the files whose names contain a match of a regular expression, in any case.
class NameSearch {
public:
    using Found = std::function<void(EntryId)>;

    explicit NameSearch(const QString& searchText);

    bool isValid() const { return isValid_; }
    /// A stop ends the search of the current top-level folder only.
    void searchFiles(const EntryTree& tree, Progress& progress, const Found& found) const;

private:
    void searchFolder(const EntryTree& tree, EntryId folder, Progress& progress, const Found& found) const;
    bool matches(const Text& name) const;

    QRegularExpression pattern_;
    bool isValid_;
};

} // namespace morvask
