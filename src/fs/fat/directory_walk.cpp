#include "fs/fat/directory_walk.h"

#include <utility>

namespace morvask {
namespace {

/// Enough for the longest entry of either format.
constexpr std::size_t probeSize = 1 * KiB;
/// In clusters: so close behind a directory's files that being there says something.
constexpr std::uint64_t nearby = 8;
/// A cluster can have 32 MiB, of which a directory seldom uses much.
constexpr std::size_t pieceSize = 64 * KiB;

} // namespace

DirectoryWalk::DirectoryWalk(const ClusterHeap& heap, Options options, MakeDecoder makeDecoder,
                             AddEntry addEntry, Progress& progress)
    : heap_(heap)
    , options_(options)
    , makeDecoder_(std::move(makeDecoder))
    , addEntry_(std::move(addEntry))
    , progress_(progress)
{
}

bool DirectoryWalk::isChainLost(Cluster first) const
{
    return options_.isDriveFormatted || (options_.expectsLostChains && heap_.isFree(first));
}

FatFileEntry DirectoryWalk::namelessFolder(Cluster first) const
{
    FatFileEntry folder{{}, first};
    folder.hasLostChain = isChainLost(first);
    return folder;
}

/// A folder that is known to be where its entry says begins in its first cluster. Of any other, the first
/// slots are those of its `.` and `..` entries, or may lie anywhere in a directory.
std::unique_ptr<SlotDecoder> DirectoryWalk::decoderFor(const FatFileEntry& folder) const
{
    std::unique_ptr<SlotDecoder> decoder = makeDecoder_();
    if (!folder.isUncertain)
        decoder->beginsDirectory();
    return decoder;
}

void DirectoryWalk::parseFixedRoot(ByteView slots)
{
    parentStack_.push_back({.folder = {}, .decoder = decoderFor({})});
    addEntries(parentStack_.back(), slots);
    finishOpenDirectories();
}

void DirectoryWalk::parseRootDirectory(Cluster first)
{
    open(rootEntry, namelessFolder(first), false);
    finishOpenDirectories();
}

void DirectoryWalk::parseLooseDirectory(Cluster first, EntryId folder)
{
    FatFileEntry loose = namelessFolder(first);
    loose.isUncertain = true;
    open(folder, std::move(loose), false);
    finishOpenDirectories();
}

void DirectoryWalk::parseDeletedFolders()
{
    for (auto& [id, folder] : std::exchange(deletedFolders_, {})) {
        open(id, std::move(folder), true);
        finishOpenDirectories();
    }
}

void DirectoryWalk::open(EntryId id, FatFileEntry folder, bool checkStart)
{
    const Cluster first = folder.firstCluster;
    std::unique_ptr<SlotDecoder> decoder = decoderFor(folder);
    OpenDirectory directory{.id = id, .folder = std::move(folder), .decoder = std::move(decoder)};
    if (!heap_.isCluster(first) || hasRead(first) ||
        (checkStart && !directory.decoder->opens(directory.folder, heap_.read(first, slotSize))))
        return;
    readCluster(directory, first);
    parentStack_.push_back(std::move(directory));
}

/// Depth first, and the folders of one cluster before the next cluster: the order in which they were written.
void DirectoryWalk::finishOpenDirectories()
{
    while (!parentStack_.empty() && !progress_.stopRequested()) {
        OpenDirectory& directory = parentStack_.back();
        if (!directory.subFolders.empty()) {
            auto [id, folder] = std::move(directory.subFolders.back());
            directory.subFolders.pop_back();
            open(id, std::move(folder), true);
        } else if (const Cluster next = nextClusterOf(directory); heap_.isCluster(next) && !hasRead(next)) {
            readCluster(directory, next);
        } else {
            const std::uint64_t reach = directory.reach;
            parentStack_.pop_back();
            if (!parentStack_.empty())
                parentStack_.back().reach = std::max(parentStack_.back().reach, reach);
        }
    }
    parentStack_.clear();
}

void DirectoryWalk::readCluster(OpenDirectory& directory, Cluster cluster)
{
    const std::uint64_t clusterBytes = heap_.geometry().clusterBytes;
    visitedDirClusters_.insert(cluster);
    directory.cluster = cluster;
    directory.bytesRead += clusterBytes;
    directory.reach = cluster + 1;
    const Extents extents = heap_.consecutiveClusters(cluster, clusterBytes);
    for (std::uint64_t offset = 0; offset < clusterBytes; offset += pieceSize) {
        const Bytes slots = extents.readOrZeros(offset, std::min(pieceSize, clusterBytes - offset));
        directory.isFull = ByteView(slots).u8(slots.size() - slotSize) != 0;
        directory.isBlank = offset == 0 && ByteView(slots).isAllZero();
        if (ByteView(slots).isAllZero())
            break;
        addEntries(directory, slots);
    }
}

void DirectoryWalk::addEntries(OpenDirectory& directory, ByteView slots)
{
    const FatFileEntry& folder = directory.folder;
    std::vector<FatFileEntry> entries;
    directory.decoder->decode(slots, folder.isUncertain, entries);

    const auto waiting = std::ssize(directory.subFolders);
    for (FatFileEntry& entry : entries) {
        entry.parentIndex = directory.id;
        entry.hasLostChain =
            entry.isDeleted || folder.isDeleted || (!entry.isContiguous && isChainLost(entry.firstCluster));
        entry.isUncertain = entry.hasLostChain || folder.isUncertain || options_.isDriveFormatted;
        if (heap_.isCluster(entry.firstCluster))
            directory.reach =
                entry.firstCluster + divideRoundingUp(entry.size, heap_.geometry().clusterBytes);
        if (!entry.isFolder) {
            addEntry_(std::move(entry));
            continue;
        }
        const EntryId id = addEntry_(entry);
        const bool waitsForLiveFolders = entry.isDeleted && !folder.isDeleted;
        entry.isDeleted |= folder.isDeleted;
        (waitsForLiveFolders ? deletedFolders_ : directory.subFolders).emplace_back(id, std::move(entry));
    }
    std::reverse(directory.subFolders.begin() + waiting, directory.subFolders.end());
}

Cluster DirectoryWalk::nextClusterOf(const OpenDirectory& directory)
{
    const FatFileEntry& folder = directory.folder;
    const bool hasMore = folder.size == 0 || directory.bytesRead < folder.size;
    if (directory.cluster == 0)
        return 0;
    if (hasMore && folder.isContiguous)
        return directory.isBlank ? 0 : directory.cluster + 1;
    if (const Cluster next = heap_.getNextCluster(directory.cluster);
        hasMore && !folder.hasLostChain && heap_.isCluster(next))
        return next;
    // Some drivers also shrink a directory when its last entries are deleted.
    const bool mayGoOn =
        (hasMore && folder.hasLostChain) || folder.isDeleted || directory.decoder->isInsideEntry();
    return directory.isFull && mayGoOn ? guessNextCluster(directory) : 0;
}

/// A directory grows as files are added to it, so its next cluster lies behind the files listed so far:
/// right behind them, or, with some writers, behind all the files that were added in one go.
Cluster DirectoryWalk::guessNextCluster(const OpenDirectory& directory)
{
    constexpr std::uint64_t farthest = 65'536;
    constexpr std::uint64_t mostFailedGuesses = 1'000'000;
    if (canFollow(directory, directory.cluster + 1, true))
        return directory.cluster + 1;
    const std::uint64_t end = directory.reach + (failedGuesses_ < mostFailedGuesses ? farthest : nearby);
    for (Cluster cluster = heap_.firstStored(directory.reach, end); cluster != 0;
         cluster = heap_.firstStored(cluster + 1, end)) {
        if (canFollow(directory, cluster, cluster < directory.reach + nearby))
            return cluster;
        ++failedGuesses_;
    }
    return 0;
}

bool DirectoryWalk::canFollow(const OpenDirectory& directory, Cluster cluster, bool isNearby) const
{
    if (hasRead(cluster) || (!options_.isDriveFormatted && !isNearby && !heap_.isFree(cluster)))
        return false;
    const Bytes slots =
        heap_.read(cluster, std::min<std::uint64_t>(probeSize, heap_.geometry().clusterBytes));
    if (!directory.decoder->continuesWith(slots))
        return false;
    // An entry that was cut in two proves the guess. Failing that, the files have to carry on where the last
    // ended.
    if (isNearby || directory.decoder->isInsideEntry())
        return true;
    std::vector<FatFileEntry> entries;
    makeDecoder_()->decode(slots, true, entries);
    return std::ranges::any_of(
        entries, [&](const FatFileEntry& entry) { return entry.firstCluster == directory.reach; });
}

} // namespace morvask
