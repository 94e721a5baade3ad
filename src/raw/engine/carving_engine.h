#pragma once

#include "raw/engine/end_finder.h"
#include "raw/engine/known_formats.h"
#include "raw/engine/signature_file.h"

#include <functional>

namespace morvask {

struct CarvedFile {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::size_t typeIndex = 0;
    /// False when the size is a guess, so that the saved file is probably longer or shorter than the lost
    /// one.
    bool isExact = false;
};

/// Finds files of any kind in the sectors of a volume, by their signatures. One object serves one scan.
class myJpg {
public:
    using FileFound = std::function<void(const CarvedFile&)>;

    /// False, and nothing added, when there would be more than 256 definitions in all.
    [[nodiscard]] bool addDefinitions(std::span<const FileSettingRecord> records);
    const std::vector<FileSettingRecord>& definitions() const { return definitions_; }
    Text nameOf(const CarvedFile& file) const;

    /// False when there is nothing to look for.
    [[nodiscard]] bool carveFiles(const MappedBytes& volume, std::uint64_t volumeBytes, Progress& progress,
                                  FileFound found);

private:
    /// The definitions whose first fixed byte stands at one offset, by the value of that byte.
    struct SignatureSlot {
        std::size_t offset = 0;
        std::array<std::vector<std::uint8_t>, 256> typeIndexes = {};
    };

    /// A start whose end is still being looked for.
    struct PendingStart {
        std::size_t typeIndex;
        std::uint64_t start;
        std::uint64_t limit;
        /// Of a picture: no start or end in front of this is its own, and the first clean end behind it is.
        std::optional<std::uint64_t> earliestEnd;
        /// Of a picture whose structure broke off: no end makes it exact.
        bool isBroken;
        EndFinder endFinder;
    };

    void buildSignatureTable();
    std::optional<std::size_t> matchSignature(ByteView sector) const;

    // Each returns the offset of the next sector to look at.
    std::uint64_t visitSector(std::uint64_t offset, ByteView bytes);
    std::uint64_t startFile(std::size_t typeIndex, std::uint64_t offset, ByteView sector);
    std::uint64_t followPendingStarts(std::uint64_t offset, ByteView bytes);
    std::uint64_t addMeasured(std::size_t typeIndex, std::uint64_t start, std::uint64_t size,
                              bool isExact = true);

    /// False when the start lies inside a file of its own kind and is to be passed over.
    [[nodiscard]] bool makeWayFor(std::size_t typeIndex, std::uint64_t offset);
    void closeIf(std::uint64_t offset, const std::function<bool(PendingStart&)>& isDone);
    void addLeftovers();
    void add(CarvedFile file);

    std::vector<FileSettingRecord> definitions_;
    std::vector<SignatureSlot> slots_;

    const MappedBytes* volume_ = nullptr;
    std::uint64_t volumeBytes_ = 0;
    Progress* progress_ = nullptr;
    FileFound found_;
    /// At most one for each end signature.
    std::vector<PendingStart> pendingStarts_;
    /// The starts that no end was found for, by type index.
    std::map<std::size_t, std::vector<std::uint64_t>> leftovers_;
    PictureWalk pictureWalk_;
    ZipEnds zipEnds_;
    WalkedEnds walkedEnds_;
};

} // namespace morvask
