#include "browser/engine/folder_export.h"

#include "filetypes/type_fit.h"

namespace morvask {
namespace {

/// Files whose saving the tree prepares at once, ahead of saving them: enough to keep the threads of a large
/// machine busy though some take longer than others, few enough that the progress bar keeps moving.
constexpr std::size_t filesPreparedAhead = 128;

/// The list of bad clusters of NTFS. It has no data of its own, unlike a real file of that name.
bool isSkipped(const Entry& file)
{
    return file.name == u"$BadClus" && file.size == 0;
}

} // namespace

FolderExport::FolderExport(EntryTree& tree, std::filesystem::path folder, os::FileIdentity image)
    : tree_(tree)
    , folder_(std::move(folder))
    , image_(image)
{
}

FolderExport::Level FolderExport::reserveChildren(ExportFolder& output, EntryId folder) const
{
    std::vector<EntryId> children = tree_.children(folder);
    std::vector<ExportFolder::Wanted> wanted;
    wanted.reserve(children.size());
    for (const EntryId child : children)
        wanted.push_back({tree_.entry(child).name, tree_.entry(child).isDeleted});
    std::vector<bool> isSavedAhead(children.size());
    return {std::move(children), output.reserve(wanted), 0, 0, std::move(isSavedAhead)};
}

void FolderExport::prepareAhead(Level& level, Progress& progress)
{
    level.prepared = std::min(level.children.size(), level.done + filesPreparedAhead);
    tree_.prepareToSave(std::span(level.children).subspan(level.done, level.prepared - level.done), progress);
}

std::size_t FolderExport::nextToSave(const Level& level) const
{
    using Preparing = EntryTree::Preparing;
    const EntryId next = level.children[level.done];
    if (tree_.entry(next).isFolder || tree_.preparingOf(next) == Preparing::done)
        return level.done;
    // Rather than wait, the save goes on with a file whose work is done, or else does the work of one whose
    // work has not begun: of those, the one that takes least, so that it is soon back to copying what the
    // threads have checked, and leaves the long checks to them.
    std::optional<std::size_t> notBegun;
    std::uint64_t leastWork = 0;
    for (std::size_t index = level.done; index < level.prepared; ++index) {
        const Entry& file = tree_.entry(level.children[index]);
        if (file.isFolder || level.isSavedAhead[index])
            continue;
        const Preparing preparing = tree_.preparingOf(level.children[index]);
        if (preparing == Preparing::done)
            return index;
        if (preparing != Preparing::notBegun)
            continue;
        const std::uint64_t work = checkingWorkOf(file.name, file.size);
        if (!notBegun || work < leastWork) {
            notBegun = index;
            leastWork = work;
        }
    }
    return notBegun.value_or(level.done);
}

std::optional<std::size_t> FolderExport::takeNext(Level& level, Progress& progress)
{
    if (level.done == level.prepared)
        prepareAhead(level, progress);
    if (level.isSavedAhead[level.done]) {
        ++level.done;
        return std::nullopt;
    }
    const std::size_t index = progress.stopRequested() ? level.done : nextToSave(level);
    if (index == level.done)
        ++level.done;
    else
        level.isSavedAhead[index] = true;
    return index;
}

SaveResult FolderExport::saveFile(ExportFolder& output, EntryId file, ExportFolder::Target& target,
                                  Progress& progress)
{
    currentFile_ = file;
    SaveResult result =
        output.saveFile(target, [&](FileSink& sink) { return tree_.saveFileData(file, sink, progress); });
    if (result.isComplete())
        savedWhole_.insert(file);
    return result;
}

void FolderExport::nameFoundInDoubt(ExportReport& report, EntryId top)
{
    // A file saved whole may be found in doubt only by what a later one's save learned.
    for (auto& [id, doubt] : tree_.takeDoubtsFoundLater()) {
        if (savedWhole_.erase(id) != 0)
            report.nameSavedFile(nameBelow(top, id), std::move(doubt));
    }
}

ExportReport FolderExport::writeFolder(EntryId folder, Progress& progress)
{
    currentFile_ = noEntry;
    const std::uint64_t total = tree_.countFiles(folder);
    ExportReport report(total);
    progress.setRange(total);
    ExportFolder output = openOutput();
    std::vector<Level> levels;
    levels.push_back(reserveChildren(output, folder));
    // What earlier saves found in doubt was theirs to name.
    savedWhole_.clear();
    tree_.takeDoubtsFoundLater();

    while (!levels.empty() && !report.mustEnd()) {
        Level& level = levels.back();
        if (level.done == level.children.size()) {
            levels.pop_back();
            if (!levels.empty())
                output.leave();
            continue;
        }
        const std::optional<std::size_t> index = takeNext(level, progress);
        if (!index)
            continue;
        const EntryId id = level.children[*index];
        ExportFolder::Target& target = level.targets[*index];
        if (progress.stopRequested()) {
            report.markStopped();
        } else if (!tree_.entry(id).isFolder) {
            const SaveResult result =
                isSkipped(tree_.entry(id)) ? SaveResult() : saveFile(output, id, target, progress);
            report.addFile(result, [&] { return nameBelow(folder, id); });
            progress.setPosition(report.filesDone());
        } else if (const std::error_code error = output.enter(target)) {
            if (reportLost(report, folder, id, error) == 0)
                report.addFailedFolder(error, nameBelow(folder, id));
        } else {
            levels.push_back(reserveChildren(output, id));
        }
    }
    nameFoundInDoubt(report, folder);
    if (!report.wasStopped())
        reportUnwritten(report, folder, levels);
    report.keepListIn(output, folder_);
    return report;
}

std::uint64_t FolderExport::reportLost(ExportReport& report, EntryId top, EntryId id,
                                       std::error_code error) const
{
    std::uint64_t files = 0;
    const auto lose = [&](EntryId file) {
        report.addFile(SaveResult::failure(error), [&] { return nameBelow(top, file); });
        ++files;
    };
    if (!tree_.entry(id).isFolder)
        lose(id);
    tree_.walk(id, [&](EntryId below) {
        if (!tree_.entry(below).isFolder)
            lose(below);
        return true;
    });
    return files;
}

void FolderExport::reportUnwritten(ExportReport& report, EntryId top, const std::vector<Level>& levels) const
{
    // Only a full disk ends an export that was not stopped; the user is to know which files it cost.
    const std::error_code diskFull = std::make_error_code(std::errc::no_space_on_device);
    for (const Level& level : levels) {
        for (std::size_t index = level.done; index < level.children.size(); ++index) {
            if (!level.isSavedAhead[index])
                reportLost(report, top, level.children[index], diskFull);
        }
    }
}

FolderExport::SavedFile FolderExport::writeFile(EntryId file, Progress& progress)
{
    currentFile_ = noEntry;
    if (!siblingTargets_.contains(file)) {
        ExportFolder unused = openOutput();
        Level siblings = reserveChildren(unused, tree_.entry(file).parentIndex);
        siblingTargets_.clear();
        for (std::size_t index = 0; index < siblings.children.size(); ++index)
            siblingTargets_.emplace(siblings.children[index], std::move(siblings.targets[index]));
    }
    ExportFolder output = openOutput();
    ExportFolder::Target& target = siblingTargets_.at(file);
    ExportReport report(1);
    report.addFile(saveFile(output, file, target, progress), [&] { return tree_.entry(file).name; });
    return {std::move(report), target.name()};
}

} // namespace morvask
