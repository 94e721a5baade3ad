#pragma once

#include "base/progress.h"
#include "filetypes/checksums.h"
#include "fs/overwrite_check.h"

#include <functional>

namespace morvask {

/// Where a deleted file whose clusters are a guess may lie: from the first cluster of the run that it is
/// assumed to fill, in free clusters, around those in use and around any of the deleted files in its way,
/// which may have been deleted before it was written or after.
struct GuessedPlace {
    const OverwriteCheck& check;
    Tenure tenure;
    std::uint64_t begin;
    std::uint64_t length;
    /// The volume's clusters, in which it hands out its space; 0 where not known.
    std::uint64_t clusterBytes;
    /// Turns a path of the volume into the extents of the file.
    std::function<Extents(std::span<const OverwriteCheck::Span>)> extentsAlong;
};

/// The ways in which a deleted file whose clusters are a guess may be read, likeliest first, and where it may
/// lie.
struct FileReadings {
    std::uint64_t size;
    std::vector<Extents> readings;
    GuessedPlace place;
    /// Its name gives it a type of text throughout, which carries no checksums, but a reading with bytes
    /// that no text has is not all its own.
    bool isOnlyText = false;
    /// How long checking it may take, as `checkingWorkOf` tells.
    std::uint64_t checkingWork = 0;
};

/// A reading of a file, and what its checksums said of it.
struct ChosenReading {
    Extents extents;
    ChecksumVerdict verdict;
    /// Every byte of the file in front of this offset lies in a part whose checks held.
    std::uint64_t heldUpTo = 0;
    /// Where its checks broke, as near as a decoder told; 0 where none did.
    std::uint64_t failedAt = 0;
    /// A decoder wanted more memory than the share gave it, so that the readings that it would have checked
    /// were left out: a choice with more may differ.
    bool isShortOfMemory = false;
    /// It is the first of the readings given: the one that the volume makes likeliest.
    bool isLikeliest = true;
};

/// Of the readings of a file, likeliest first, the first whose checksums hold. Where none holds, it goes on
/// along the file from the part whose checks held: around, or through, each deleted file in the way, and
/// each free stretch between what the volume shows, or the ends of one, where a file whose entry is lost
/// may have stood, as long as that gets its checks further. Where none of that holds either, the reading
/// whose checks held furthest, the likeliest of those, with the verdict on it. Of a file of text, the first
/// reading that is text throughout is taken for the likeliest; of a web page or another document of markup,
/// the first that also ends with the tag that closes its root, and of a C or C++ header the first that ends
/// as its include guard closes, where one does; and of any of them, a reading that goes around another text
/// that it meets, from a cluster that begins as a text to the one that ends that text in slack, over one
/// that goes through it. `share` as for `verifyChecksums`.
[[nodiscard]] ChosenReading chooseReading(FileReadings file, Progress& progress, DecoderShare share = {});

} // namespace morvask
