#include "fs/parser.h"

#include "filetypes/type_fit.h"

namespace morvask {

void Parser::initVolume(readWriteInterface& reader, const VolumeEntry& volume, Progress& progress)
{
    reader.baseOffset = volume.startOffset();
    reader_ = &reader;
    progress_ = &progress;
    volumeBytes_ = volume.sizeInBytes();
    // A volume under a MiB is listed as 0 MiB.
    volumeLimit_ = std::min(volumeBytes_ + MiB, reader.size());
    clearEntries();
}

void Parser::setVolumeBytes(std::uint64_t bytes)
{
    volumeBytes_ = std::min(bytes, reader().size());
    volumeLimit_ = volumeBytes_;
}

Extents Parser::wholeVolume() const
{
    Extents extents = noExtents();
    extents.addData(0, volumeLimit_);
    return extents;
}

ScanOutcome Parser::scan(const ScanRequest& request)
{
    request_ = request;
    clearEntries();
    topLevel_.clear();
    overwriteCheck_.reset();
    return runScan();
}

void Parser::linkChild(EntryId folder, EntryId child)
{
    mutableEntry(child).parentIndex = folder;
    mutableEntry(child).nextSibling = std::exchange(mutableEntry(folder).firstChild, child);
}

void Parser::reportLinking(std::size_t done, std::size_t total) const
{
    if (!isWorthReporting(done))
        return;
    progress().setStatus(format(u"Maintaining Parent Child for record %d of %d....", done, total));
    progress().setRange(total);
    progress().setPosition(done + 1);
}

void Parser::fillTreeControl()
{
    for (const EntryId id : children(rootEntry)) {
        const Text status = isWorthReporting(topLevel_.size()) ? fillStatus(id) : Text();
        if (!status.empty())
            progress().setStatus(status);
        topLevel_.push_back(id);
    }
}

SaveResult Parser::saveFileData(EntryId id, FileSink& output, Progress& progress)
{
    FileData file = dataOf(id);
    using Evidence = OverwriteCheck::Evidence;
    Evidence evidence = Evidence::none;
    if (const Tenure tenure = tenureOf(id); tenure.rank != Tenure::certain && file.extents.size() != 0) {
        const OverwriteCheck* check = prepareOverwriteCheck(progress);
        if (check == nullptr)
            return {SaveResult::Outcome::stopped};
        if (const auto path = check->pathAround(tenure); !path.empty()) {
            Extents around = noExtents();
            for (const OverwriteCheck::Span& span : path)
                around.addData(span.begin, span.end - span.begin);
            file = dataAlong(id, std::move(around));
        }
        evidence = check->evidenceAgainst(tenure);
    }
    if (!entry(id).isDeleted) {
        file.isDoubtful |= evidence != Evidence::none;
        return copyExtents(file, output, progress);
    }
    // A guest that trims its disk lets go of a deleted file's blocks, which then read as zeros.
    file.isDoubtful |= evidence == Evidence::contested ||
                       file.extents.touchesUnallocatedBlock(std::min(file.size, file.initializedSize));
    return saveDeletedFile(id, std::move(file), evidence == Evidence::mayBeReached, output, progress);
}

SaveResult Parser::saveDeletedFile(EntryId id, FileData file, bool mayBeReached, FileSink& output,
                                   Progress& progress) const
{
    // Its own bytes can show what nothing else on the volume does: that another file's took its place. A file
    // in pieces that reached as far as this one would have begun on its first cluster, so bytes there that
    // fit its type strongly also show that none did.
    TypeCheckingSink checked(output);
    const bool isDoubtful = std::exchange(file.isDoubtful, false);
    SaveResult saved = copyExtents(file, checked, progress);
    const TypeFit fit = checked.typeFit(entry(id).name).fit;
    if (saved.isComplete() &&
        (isDoubtful || fit == TypeFit::doesNotFit || (mayBeReached && fit != TypeFit::fitsStrongly)))
        saved.outcome = SaveResult::Outcome::incomplete;
    return saved;
}

FileData Parser::dataAlong(EntryId id, Extents path) const
{
    FileData file = dataOf(id);
    file.extents = std::move(path);
    return file;
}

const OverwriteCheck* Parser::prepareOverwriteCheck(Progress& progress)
{
    if (overwriteCheck_)
        return &*overwriteCheck_;
    const std::optional<Extents> allocated = allocatedSpace(progress);
    if (!allocated)
        return nullptr;
    OverwriteCheck check;
    check.addTableMarks(*allocated);
    for (EntryId id = rootEntry; id < entryCount() && !check.isSwamped(); ++id) {
        if (progress.stopRequested())
            return nullptr;
        check.addClaim(tenureOf(id), spaceOf(id));
    }
    check.settle();
    overwriteCheck_ = std::move(check);
    return &*overwriteCheck_;
}

} // namespace morvask
