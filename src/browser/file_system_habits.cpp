#include "browser/file_system_habits.h"

namespace morvask {

FileSystemHabits FileSystemHabits::of(FileSystem fileSystem)
{
    switch (fileSystem) {
    case FileSystem::ntfs:
        return {.selectedStatus = "ntfs partition selected....",
                .standardEndText = "Scanning process completed.",
                .advancedEndText = "Scanning process completed.",
                .exportDoneText = "Saving process done.",
                .showsSizeInKb = false,
                .hasRecycleBin = true,
                .childrenTakeCheck = true,
                .openingEmptiesList = false};
    case FileSystem::fat16:
        return {.wrongFormatText = "Selected Drive is not in Fat16 Format",
                .standardEndText = "Scanning process completed...",
                .redChildren = RedChildren::folders};
    case FileSystem::fat32:
        return {.wrongFormatText = "Selected Drive is not in Fat32 Format",
                .standardEndText = "Scanning process completed.",
                .exportDoneText = "Saving process done.",
                .hasRecycleBin = true,
                .redChildren = RedChildren::folders};
    case FileSystem::exFat:
        return {.wrongFormatText = "Selected Drive is not in exFat Format",
                .standardEndText = "Scanning process completed...",
                .savedNotice = SavedNotice::programTitle,
                .hasRecycleBin = true,
                .exportsEmptyFolder = false,
                .redChildren = RedChildren::all};
    case FileSystem::ext:
        return {.standardEndText = "Scanning process completed..",
                .doneStatusFirst = true,
                .savedNotice = SavedNotice::applicationTitle,
                .rootHasRecord = true,
                .openingEmptiesList = false};
    case FileSystem::hfsPlus:
        return {.selectedStatus = "HFS+ partition selected....",
                .advancedEndText = "",
                .doneStatus = "Scanning process Done.",
                .savedNotice = SavedNotice::applicationTitle};
    case FileSystem::other: break;
    }
    return {};
}

} // namespace morvask
