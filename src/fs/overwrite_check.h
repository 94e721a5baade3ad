#pragma once

#include "fs/extents.h"

#include <initializer_list>
#include <unordered_set>

namespace morvask {

/// How good an entry's right to its clusters is.
struct Tenure {
    /// The rank of a live file, which the file system itself keeps others away from.
    static constexpr std::uint64_t certain = UINT64_MAX;

    /// Equal for all records of one file, such as the one that a rename leaves behind.
    std::uint64_t identity = 0;
    /// Of two files that claim one cluster, it is the higher one's. Between equals it is nobody's.
    std::uint64_t rank = certain;
    /// When the file's data was written, as far as its own times prove it, on any clock that only grows:
    /// not before `writtenFrom`, and not after `writtenUntil`. 0 where they prove nothing.
    std::uint64_t writtenFrom = 0;
    std::uint64_t writtenUntil = 0;
    /// Only its first cluster is known; the others are assumed to follow it.
    bool isAssumedRun = false;

    static std::uint64_t identityOf(std::initializer_list<std::uint64_t> traits);
};

/// Finds the deleted files that another file was written over. They read without any error,
/// so nothing else could tell that their bytes are no longer their own.
class OverwriteCheck {
public:
    /// The claim of what the volume's own allocation table marks as in use.
    static constexpr Tenure allocationTable{};

    void addClaim(const Tenure& tenure, const Extents& extents);
    /// Claims that add up to many times the volume are forged, and not worth collecting further.
    bool isSwamped() const { return isSwamped_; }

    /// To be called once, when all claims are in.
    void settle();
    bool isContested(const Tenure& tenure) const
    {
        return isSwamped_ || contested_.contains(tenure.identity);
    }

private:
    /// A stretch of the volume, and how firmly the file that occupies it holds it.
    struct Claim {
        std::uint64_t begin;
        std::uint64_t end;
        Tenure tenure;
    };

    /// A stretch of the volume, and a number that a rule compares.
    struct Stretch {
        std::uint64_t begin;
        std::uint64_t end;
        std::uint64_t identity;
        std::uint64_t strength;
    };

    void mergeClaimsOfOneFile();
    std::vector<Stretch> spreadsOfBrokenRuns() const;
    void contestOverlaps(std::vector<Stretch> contenders, std::vector<Stretch> holders);

    std::vector<Claim> claims_;
    std::uint64_t claimedBytes_ = 0;
    bool isSwamped_ = false;
    std::unordered_set<std::uint64_t> contested_;
};

} // namespace morvask
