#pragma once

#include "fs/extents.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <unordered_map>

namespace morvask {

/// How good an entry's right to its clusters is.
struct Tenure {
    /// The rank of a live file, which the file system itself keeps others away from.
    static constexpr std::uint64_t certain = UINT64_MAX;

    /// Equal for all records of one file, such as the one that a rename leaves behind.
    std::uint64_t identity = 0;
    /// Of two files that claim one cluster, it is the higher one's. Between equals it is nobody's.
    std::uint64_t rank = certain;
    /// When the file's data was written, as far as its own times say, on any clock that only grows: not
    /// before `writtenFrom`, and not after `writtenUntil`. 0 where they say nothing. A writer sets them as
    /// its clock stands, and a copier as the source's were, so they only choose how to read a file.
    std::uint64_t writtenFrom = 0;
    std::uint64_t writtenUntil = 0;
    /// Only its first cluster is known; the others are assumed to follow it.
    bool isAssumedRun = false;
    /// From this byte of its space on, the entry took its clusters later, at no known time, as a folder does
    /// that grows: its times say nothing of them, and no other file had to be written around them. 0 for a
    /// root, which no time dates.
    std::uint64_t grownFrom = UINT64_MAX;
    /// The entry that the parser knows the file by, to name it as the one that may have written over another.
    std::uint64_t owner = 0;

    static std::uint64_t identityOf(std::initializer_list<std::uint64_t> traits);
};

/// Finds the deleted files that another file was written over. They read without any error,
/// so nothing else could tell that their bytes are no longer their own.
class OverwriteCheck {
public:
    /// A stretch of the volume.
    struct Span {
        std::uint64_t begin;
        std::uint64_t end;
    };

    /// One thing that the volume says against a deleted file's bytes being its own.
    struct Doubt {
        enum class Kind : std::uint8_t {
            /// Another entry, live or deleted, claims one of its clusters.
            sharedCluster,
            /// The volume's allocation table marks one of its clusters as in use, and no entry found holds
            /// it.
            markedInUse,
            /// Its clusters are a guess: it was read around the files in its way.
            readAround,
            /// A deleted file written in pieces, begun in front of it, may have reached as far.
            reached,
            /// It ran on past the volume's last cluster, and was read on from its first, around the files in
            /// use there.
            wrapped,
            /// The volume's records claim so much that none of them is worth weighing.
            swamped,
        };
        Kind kind;
        /// The deleted file that may have written over the doubted one, where one is known: where its own
        /// clusters turn out not to cross the doubted one's, it did not.
        std::optional<std::uint64_t> suspect = {};
        /// All that the doubt says is that the suspect, or where none is named the many that may have,
        /// begun in front of the doubted file's first cluster, may have written over it from there on: the
        /// bytes at that cluster are then the suspect's, from inside it, unless the doubted file's own start
        /// stands there.
        bool firstBytesSettle = false;

        bool operator==(const Doubt&) const = default;
    };

    /// `fileSize` is the length of the file that the entry gives, where it gives one: checks that hold prove
    /// bytes of that length, which no file of another length wrote.
    void addClaim(const Tenure& tenure, const Extents& extents, std::optional<std::uint64_t> fileSize = {});
    /// What the volume's own allocation table marks as in use, whether or not an entry is found for it.
    void addTableMarks(const Extents& extents);
    /// Claims that add up to many times the volume are forged, and not worth collecting further.
    bool isSwamped() const { return isSwamped_; }

    /// Whether the first bytes of the file that an entry holds show that its own start stands where it began,
    /// and not the bytes from inside the file of another entry, which would have written over it.
    using StartStands = std::function<bool(std::uint64_t file, std::uint64_t writer)>;

    /// To be called once, when all claims are in. A file written around the files in its way that shows that
    /// such a file stood there while it was written, though it is deleted now, may have reached further than
    /// the space in use today shows: it went around that one too.
    void settle(const StartStands& startStands = {});
    /// Each thing that tells against the file, each kind and suspect once.
    std::span<const Doubt> doubtsAbout(const Tenure& tenure) const;
    /// Whether the file of another entry begins where this one does and is as long: checks of this one's type
    /// and size that hold may be that file's.
    bool hasTwin(const Tenure& tenure) const;
    /// Where a file that is assumed to lie in one run was most likely written, when that run crosses clusters
    /// in use that no newer file holds: in the free clusters from its first one on, around those in use, as a
    /// first-fit or next-fit writer puts it. Empty where the file is to be read as the run.
    std::span<const Span> pathAround(const Tenure& tenure) const;
    /// Where a file assumed to lie in one run from `begin` on may have been written in the free clusters from
    /// there on had the deleted files of others on its path, not dated after it, still been in use: around
    /// those too, as far as going around them takes it. Empty where none of them lies in its way.
    std::vector<Span> pathAroundDeletedToo(const Tenure& tenure, std::uint64_t begin,
                                           std::uint64_t length) const;
    /// The deleted files of others that may have stood in the way of a file assumed to lie in one run from
    /// `begin` on, as far as it may have gone around them: each a stretch of the volume that a reading of the
    /// file may go around or through.
    std::vector<Span> deletedInTheWay(const Tenure& tenure, std::uint64_t begin, std::uint64_t length) const;
    /// The same, and the deleted files of others dated after it as well: each may have taken the place of
    /// a file that stood in the way, and whose entry is lost since.
    std::vector<Span> deletedAlongTheWay(const Tenure& tenure, std::uint64_t begin,
                                         std::uint64_t length) const;
    /// The first `length` bytes of free space from `begin` on, around the space in use and around these
    /// stretches, which are in order and do not overlap.
    std::vector<Span> pathAround(std::uint64_t begin, std::uint64_t length,
                                 std::span<const Span> alsoAround) const;

private:
    /// What a claim on the volume stands for.
    enum class Holder : std::uint8_t {
        entry,
        /// The later clusters of an entry that grew.
        growth,
        tableMark,
    };

    /// A stretch of the volume, and how firmly the file that occupies it holds it.
    struct Claim {
        std::uint64_t begin;
        std::uint64_t end;
        Tenure tenure;
        Holder holder = Holder::entry;
        /// It holds the file's first byte.
        bool beginsFile = false;
        /// Where in its file it begins, where that is known.
        std::optional<std::uint64_t> offsetInFile = {};
    };

    /// Where a file begins on the volume, and how much of it it fills.
    struct Start {
        std::uint64_t begin;
        /// The file's length, or that of its space where its entry gives none.
        std::uint64_t bytes;
    };

    struct SpaceInUse;
    struct Sorting;

    void add(const Claim& claim, std::uint64_t volumeBytes);
    void addStart(const Tenure& tenure, const Extents& extents, std::uint64_t bytes);
    void addDoubt(std::uint64_t identity, Doubt doubt);
    /// Whether the deleted file of an entry stood in another's way.
    using StoodThere = std::function<bool(std::uint64_t owner)>;
    /// Newer ones too if `isNewerToo`.
    std::vector<Span> pathAroundDeleted(const Tenure& tenure, std::uint64_t begin, std::uint64_t length,
                                        const StoodThere& stoodThere, bool isNewerToo) const;
    /// The deleted files in the way of a file assumed to lie in one run from `begin` on, as far as it may
    /// have gone around them, newer ones too if `isNewerToo`.
    std::vector<Span> deletedAhead(const Tenure& tenure, std::uint64_t begin, std::uint64_t length,
                                   bool isNewerToo) const;
    /// How far a file of an assumed run went had it gone around those deleted files in its way whose start
    /// stands; 0 where none does.
    std::uint64_t reachAroundDeleted(const Tenure& tenure, std::uint64_t begin, std::uint64_t end,
                                     const StartStands& startStands) const;
    /// Where `length` bytes of free space from `begin` on end, around the space in use.
    std::uint64_t freeEnd(std::uint64_t begin, std::uint64_t length) const;
    /// The deleted files of others, not dated after it unless `isNewerToo`, that begin behind `begin` and
    /// in front of `until`, and that `stoodThere` allows, if given; as stretches of the volume, in order,
    /// none overlapping another. Files that only touch stay apart: a writer may have gone through one and
    /// around the other.
    std::vector<Span> deletedInTheWay(const Tenure& tenure, std::uint64_t begin, std::uint64_t until,
                                      const StoodThere& stoodThere, bool isNewerToo = false) const;
    /// Whether a deleted file of another entry begins behind the first byte of this stretch, inside it.
    bool isDeletedFileBegunWithin(const Tenure& tenure, std::uint64_t begin, std::uint64_t end) const;
    void mergeClaimsOfOneFile();
    /// Sorts a claim into what each rule weighs, and reads a file around those in its way.
    void sortClaim(const Claim& claim, const SpaceInUse& space, const StartStands& startStands,
                   Sorting& sorting);
    /// Each file that overlaps another at least as strong is in doubt.
    void contestSharedClusters(const Sorting& sorting);
    /// Each deleted file that a file written in pieces may have reached is in doubt.
    void contestReaches(Sorting& sorting);
    SpaceInUse spaceInUse() const;

    std::vector<Claim> claims_;
    std::uint64_t claimedBytes_ = 0;
    bool isSwamped_ = false;
    std::unordered_map<std::uint64_t, std::vector<Doubt>> doubts_;
    /// Where each file begins on the volume, by its identity, and how much of it it fills.
    std::unordered_map<std::uint64_t, Start> starts_;
    /// How many files begin at each place, by their lengths.
    std::unordered_map<std::uint64_t, std::unordered_map<std::uint64_t, unsigned>> startsAt_;
    std::unordered_map<std::uint64_t, std::vector<Span>> paths_;
    /// The stretches of deleted files, by their beginnings, and the space in use that no deleted file holds:
    /// what a file written around others may also have had to go around.
    std::vector<Claim> deletedClaims_;
    std::vector<Span> spaceInUse_;
};

} // namespace morvask
