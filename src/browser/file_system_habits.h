#pragma once

#include "volume/volume_entry.h"

namespace morvask {

/// The texts and the small ways in which the browser differs from one file system to the next.
struct FileSystemHabits {
    enum class RedChildren { none, folders, all };
    enum class SavedNotice { none, programTitle, applicationTitle };

    const char* selectedStatus = "";
    const char* wrongFormatText = "";
    /// Empty for a scan that ends without a box.
    const char* standardEndText = "";
    const char* advancedEndText = "Scanning process completed...";
    const char* doneStatus = "Processing done...";
    /// The done status is shown behind the end box, not after it.
    bool doneStatusFirst = false;
    const char* exportDoneText = "Saving process done";
    SavedNotice savedNotice = SavedNotice::none;
    bool showsSizeInKb = true;

    bool hasRecycleBin = false;
    bool exportsEmptyFolder = true;
    /// The root item stands for a real folder, and shows only once that has been read.
    bool rootHasRecord = false;
    bool childrenTakeCheck = false;
    bool openingEmptiesList = true;
    /// Which live children of a deleted folder are red too.
    RedChildren redChildren = RedChildren::none;

    static FileSystemHabits of(FileSystem fileSystem);
};

} // namespace morvask
