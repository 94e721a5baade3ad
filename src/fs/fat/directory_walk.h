#pragma once

#include "base/progress.h"
#include "fs/fat/fat_entry.h"

#include <functional>
#include <memory>
#include <unordered_set>

namespace morvask {

/// Reads directories and all directories below them, for FAT16, FAT32 and exFAT alike.
///
/// No cluster is read twice, which ends every loop. Live folders come before deleted ones, so that a
/// deleted folder cannot take the contents of a live one that now has its cluster.
class DirectoryWalk {
public:
    /// What the walk may believe of the chains that it follows.
    struct Options {
        /// Every chain counts as lost.
        bool isDriveFormatted = false;
        /// A chain counts as lost when its first cluster is free.
        bool expectsLostChains = false;
    };

    using MakeDecoder = std::function<std::unique_ptr<SlotDecoder>()>;
    /// Stores an entry, whose `parentIndex` is set, and returns its number.
    using AddEntry = std::function<EntryId(FatFileEntry)>;

    DirectoryWalk(const ClusterHeap& heap, Options options, MakeDecoder makeDecoder, AddEntry addEntry,
                  Progress& progress);

    /// The root of FAT16, which lies outside the clusters.
    void parseFixedRoot(ByteView slots);
    void parseRootDirectory(Cluster first);
    /// Reads a directory that no known folder leads to, as contents of `folder`.
    void parseLooseDirectory(Cluster first, EntryId folder);
    /// To be called when all live folders have been read.
    void parseDeletedFolders();

    bool hasRead(Cluster cluster) const { return visitedDirClusters_.contains(cluster); }

private:
    /// A directory being read, and what is needed to go on with it.
    struct OpenDirectory {
        EntryId id = rootEntry;
        FatFileEntry folder;
        std::unique_ptr<SlotDecoder> decoder = {};
        Cluster cluster = 0;
        std::uint64_t bytesRead = 0;
        bool isFull = false;
        bool isBlank = false;
        /// Behind the clusters of everything listed in and below it so far.
        std::uint64_t reach = 0;
        /// Those still to be read, the next one last.
        std::vector<std::pair<EntryId, FatFileEntry>> subFolders = {};
    };

    std::unique_ptr<SlotDecoder> decoderFor(const FatFileEntry& folder) const;
    void open(EntryId id, FatFileEntry folder, bool checkStart);
    void finishOpenDirectories();
    void readCluster(OpenDirectory& directory, Cluster cluster);
    void addEntries(OpenDirectory& directory, ByteView slots);
    Cluster nextClusterOf(const OpenDirectory& directory);
    Cluster guessNextCluster(const OpenDirectory& directory);
    bool canFollow(const OpenDirectory& directory, Cluster cluster, bool isNearby) const;
    bool isChainLost(Cluster first) const;
    FatFileEntry namelessFolder(Cluster first) const;

    const ClusterHeap& heap_;
    Options options_;
    MakeDecoder makeDecoder_;
    AddEntry addEntry_;
    Progress& progress_;
    std::vector<OpenDirectory> parentStack_;
    std::vector<std::pair<EntryId, FatFileEntry>> deletedFolders_;
    std::unordered_set<Cluster> visitedDirClusters_;
    std::uint64_t failedGuesses_ = 0;
};

} // namespace morvask
