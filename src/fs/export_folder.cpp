/*
 * Creates the files and sub-folders of an export below one chosen folder. Names are reserved for a
 * whole folder first; saving or entering then takes a reserved target and may renumber it when the
 * disk shows a clash. The last element of levels_ belongs to current_, so each successful enter
 * needs one leave. Once lost_ is set it stays set, and saving and entering return it without
 * touching the disk.
 */
#include "fs/export_folder.h"

namespace morvask {

// A folder that cannot be opened raises nothing here: the first save or enter returns the error.
// lost_ reads current_, so current_ must stay declared before it.
ExportFolder::ExportFolder(const std::filesystem::path& path, os::FileIdentity image, Existing existing)
    : current_(path)
    , lost_(current_.openError())
    , image_(image)
    , existing_(existing)
{
    levels_.push_back({current_.identity()});
    // Has to precede the first reserve, which draws on the same names.
    std::ignore = levels_.back().names.takeOwn(fromUtf8(listName));
}

std::vector<ExportFolder::Target> ExportFolder::reserve(std::span<const Wanted> entries)
{
    TargetNames& names = levels_.back().names;
    std::vector<Target> targets(entries.size());
    // Numbers are given last, so that they never take a name that some entry really has.
    for (const bool numbered : {false, true}) {
        // Four passes: own names for live entries, then for deleted ones, then numbers in that
        // order. If a live and a deleted entry both want "a.txt", the deleted one is still empty
        // after pass two and gets its number in pass four.
        for (const bool deleted : {false, true}) {
            for (std::size_t index = 0; index < entries.size(); ++index) {
                const Wanted& entry = entries[index];
                std::string& name = targets[index].name_;
                if (entry.isDeleted == deleted && name.empty())
                    name = numbered ? names.takeNumbered(entry.name) : names.takeOwn(entry.name).value_or("");
            }
        }
    }
    return targets;
}

bool ExportFolder::wasMadeHere(os::FileIdentity identity)
{
    Level& level = levels_.back();
    // Each pending name is looked up once and then lives on as an identity. The lookup goes
    // through current_, so the names must be those of the current level.
    for (const std::string& name : std::exchange(level.madeNames, {})) {
        if (const auto made = current_.occupant(name))
            level.made.insert(made->identity);
    }
    return level.made.contains(identity);
}

void ExportFolder::renumber(Target& target, const std::string& original)
{
    // Numbers the original name, so that a second clash does not put a number on a number.
    target.name_ = levels_.back().names.takeNumbered(fromUtf8(original));
}

os::OutputFile ExportFolder::createFile(Target& target)
{
    const std::string original = target.name_;
    while (true) {
        os::OutputFile file = current_.createFile(target.name_);
        if (file.openError() != std::errc::file_exists)
            return file;
        const auto occupant = current_.occupant(target.name_);
        if (!occupant)
            return file;
        // If the host takes two reserved names for one, the second must not replace the first,
        // even under Existing::replace.
        if (existing_ == Existing::keep || wasMadeHere(occupant->identity)) {
            renumber(target, original);
            continue;
        }
        if (!occupant->isRegularFile || occupant->identity == image_)
            return file;
        // Emptying the old file instead would also empty every hard link to it.
        if (const auto error = current_.removeFile(target.name_))
            return os::OutputFile(error);
        return current_.createFile(target.name_);
    }
}

SaveResult ExportFolder::saveFile(Target& target, const std::function<SaveResult(FileSink&)>& write)
{
    os::OutputFile file = lost_ ? os::OutputFile(lost_) : createFile(target);
    if (file.openError())
        return SaveResult::failure(file.openError());
    levels_.back().madeNames.push_back(target.name_);
    const SaveResult result = write(file);
    if (result.outcome == SaveResult::Outcome::stopped)
        std::ignore = current_.removeFile(target.name_);
    return result;
}

std::error_code ExportFolder::enter(Target& target)
{
    if (lost_)
        return lost_;
    const std::string original = target.name_;
    for (auto occupant = current_.occupant(original); occupant && wasMadeHere(occupant->identity);
         occupant = current_.occupant(target.name_))
        renumber(target, original);

    os::Folder folder = current_.openOrCreateFolder(target.name_);
    if (folder.openError())
        return folder.openError();
    // Recorded before the new level is pushed, or the name would land in the child's list.
    levels_.back().madeNames.push_back(target.name_);
    levels_.push_back({folder.identity()});
    current_ = std::move(folder);
    return {};
}

void ExportFolder::leave()
{
    // Popped even when the way is lost, so that levels_ still matches the calls and the loop in
    // keepList ends.
    levels_.pop_back();
    if (lost_)
        return;
    current_ = current_.parent();
    lost_ = current_.openError();
    // Someone has moved the folder away, and ".." now leads somewhere else.
    if (!lost_ && current_.identity() != levels_.back().identity)
        lost_ = std::make_error_code(std::errc::no_such_file_or_directory);
}

ExportFolder::Kept ExportFolder::keepList(std::string_view text)
{
    while (levels_.size() > 1)
        leave();
    Target target;
    target.name_ = listName;
    // Set only once saveFile has a file of its own to write. Without it, a failure to replace an
    // older list would delete that list.
    bool isMade = false;
    const SaveResult result = saveFile(target, [text, &isMade](FileSink& sink) {
        isMade = true;
        if (const std::error_code error = sink.write(0, ByteView::of(text)))
            return SaveResult::failure(error);
        if (const std::error_code error = sink.finish(text.size(), {}))
            return SaveResult::failure(error);
        return SaveResult();
    });
    // A list cut short would pass for the whole one.
    if (result.error && isMade)
        std::ignore = current_.removeFile(target.name_);
    return {target.name_, result.error};
}

} // namespace morvask
