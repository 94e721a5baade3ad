#pragma once

#include "fs/target_names.h"
#include "platform/os/folder.h"

#include <functional>
#include <set>

namespace morvask {

/// The folder that the user chose, and the only way that a name from an image reaches a real disk.
///
/// It is a cursor that moves down and up one folder at a time and never composes a path, so no name and
/// no link can lead out of it, and no depth is too deep.
class ExportFolder {
public:
    /// What happens to a file that was there before this export.
    enum class Existing { replace, keep };

    struct Wanted {
        TextView name;
        bool isDeleted = false;
    };

    /// A name that is safe, and unique in the folder that it was reserved in.
    class Target {
    public:
        const std::string& name() const { return name_; }

    private:
        friend ExportFolder;
        std::string name_;
    };

    /// The list of the files of an export that were not saved completely. No entry of the chosen folder gets
    /// this name, so the list never takes the place of a saved file, nor a saved file the list's.
    static constexpr std::string_view listName = "Files not saved completely.txt";

    /// Where the list went.
    struct [[nodiscard]] Kept {
        std::string name;
        std::error_code error;
    };

    /// The file with the identity `image` is never replaced.
    ExportFolder(const std::filesystem::path& path, os::FileIdentity image, Existing existing);

    /// Reserves names in the current folder. Of entries that want the same, a live one gets it.
    [[nodiscard]] std::vector<Target> reserve(std::span<const Wanted> entries);

    /// The target changes when its name turns out to be taken after all. A stopped file is removed again.
    SaveResult saveFile(Target& target, const std::function<SaveResult(FileSink&)>& write);

    /// Moves into a sub-folder, making it when needed. On an error the cursor stays where it is.
    [[nodiscard]] std::error_code enter(Target& target);
    /// Should the way back be lost, every later file fails with the reason.
    void leave();

    /// Goes back up to the chosen folder, and writes the list there. An older list is replaced as a saved
    /// file would be.
    Kept keepList(std::string_view text);

private:
    /// One folder on the way from the chosen one down to the current one.
    struct Level {
        os::FileIdentity identity;
        TargetNames names = {};
        /// What this export has made here. Names are turned into identities only when the question arises.
        std::vector<std::string> madeNames = {};
        std::set<os::FileIdentity> made = {};
    };

    os::OutputFile createFile(Target& target);
    /// Tells that two names are one to a host that ignores case.
    bool wasMadeHere(os::FileIdentity identity);
    void renumber(Target& target, const std::string& original);

    os::Folder current_;
    std::error_code lost_;
    std::vector<Level> levels_;
    os::FileIdentity image_;
    Existing existing_;
};

} // namespace morvask
