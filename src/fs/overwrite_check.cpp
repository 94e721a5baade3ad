#include "fs/overwrite_check.h"

#include <queue>

namespace morvask {
namespace {

/// The stretches that files certainly hold, and how much of the volume is free in front of any byte.
class UsedSpace {
public:
    /// From stretches in rising order of their beginnings, each with the time from which its file was
    /// written.
    void add(std::uint64_t begin, std::uint64_t end, std::uint64_t writtenFrom)
    {
        if (writtenFrom != 0) {
            dated_.push_back(
                {begin, end, dated_.empty() ? end : std::max(end, dated_.back().reach), writtenFrom});
        }
        if (!runs_.empty() && begin <= runs_.back().end) {
            total_ += std::max(runs_.back().end, end) - runs_.back().end;
            runs_.back().end = std::max(runs_.back().end, end);
            return;
        }
        runs_.push_back({begin, end, total_});
        total_ += end - begin;
    }

    /// Whether a stretch crosses space in use that no file written after `until` holds. Where only newer
    /// files stand, they may just as well have been written over a file that lay in one run.
    bool crossesOlder(std::uint64_t begin, std::uint64_t end, std::uint64_t until) const
    {
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> newer = newerWithin(begin, end, until);
        auto run = runsBefore(begin);
        // The run in front may reach into the stretch.
        if (run != runs_.begin())
            --run;
        for (; run != runs_.end() && run->begin < end; ++run) {
            if (run->end <= begin)
                continue;
            std::uint64_t covered = std::max(begin, run->begin);
            const std::uint64_t pieceEnd = std::min(end, run->end);
            for (auto next = newer.begin(); next != newer.end() && next->first <= covered; ++next)
                covered = std::max(covered, next->second);
            if (covered < pieceEnd)
                return true;
        }
        return false;
    }

    /// Where `bytes` of free space from `begin` on end.
    std::uint64_t endOfFree(std::uint64_t begin, std::uint64_t bytes) const
    {
        const std::uint64_t target = freeBelow(begin) + bytes;
        const auto run = std::ranges::partition_point(
            runs_, [target](const Run& candidate) { return candidate.freeBefore() < target; });
        return target + usedBefore(run);
    }

private:
    struct Run {
        std::uint64_t begin;
        std::uint64_t end;
        /// By all runs in front of this one.
        std::uint64_t usedBefore;

        std::uint64_t freeBefore() const { return begin - usedBefore; }
    };
    using Iterator = std::vector<Run>::const_iterator;

    Iterator runsBefore(std::uint64_t offset) const
    {
        return std::ranges::partition_point(runs_, [offset](const Run& run) { return run.begin < offset; });
    }
    std::uint64_t usedBefore(Iterator run) const { return run == runs_.end() ? total_ : run->usedBefore; }

    std::uint64_t freeBelow(std::uint64_t offset) const
    {
        const auto after = runsBefore(offset);
        if (after != runs_.begin() && std::prev(after)->end > offset)
            return std::prev(after)->freeBefore();
        return offset - usedBefore(after);
    }

    /// A stretch of a file whose own times tell when it was written.
    struct Dated {
        std::uint64_t begin;
        std::uint64_t end;
        /// The farthest end of this stretch and all in front of it.
        std::uint64_t reach;
        std::uint64_t writtenFrom;
    };

    /// The parts of a stretch that files written after `until` hold, in rising order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> newerWithin(std::uint64_t begin, std::uint64_t end,
                                                                     std::uint64_t until) const
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> newer;
        if (until == 0)
            return newer;
        auto dated =
            std::ranges::partition_point(dated_, [end](const Dated& stretch) { return stretch.begin < end; });
        for (; dated != dated_.begin() && std::prev(dated)->reach > begin; --dated) {
            const Dated& stretch = *std::prev(dated);
            if (stretch.end > begin && stretch.writtenFrom > until)
                newer.emplace_back(std::max(begin, stretch.begin), std::min(end, stretch.end));
        }
        std::ranges::sort(newer);
        return newer;
    }

    std::vector<Run> runs_;
    std::uint64_t total_ = 0;
    std::vector<Dated> dated_;
};

} // namespace

std::uint64_t Tenure::identityOf(std::initializer_list<std::uint64_t> traits)
{
    constexpr std::uint64_t goldenRatio = 0x9E3779B97F4A7C15;
    std::uint64_t hash = 0;
    for (const std::uint64_t trait : traits)
        hash = std::rotl((hash ^ trait) * goldenRatio, 29);
    return hash;
}

void OverwriteCheck::addClaim(const Tenure& tenure, const Extents& extents)
{
    constexpr std::uint64_t mostVolumes = 32;
    for (const Extent& piece : extents.pieces()) {
        if (piece.kind != Extent::Kind::data)
            continue;
        claims_.push_back({piece.offsetInVolume, piece.offsetInVolume + piece.length, tenure});
        claimedBytes_ += piece.length;
        isSwamped_ |= claimedBytes_ > cappedProduct(extents.volumeBytes(), mostVolumes);
    }
}

void OverwriteCheck::mergeClaimsOfOneFile()
{
    std::ranges::sort(claims_, {},
                      [](const Claim& claim) { return std::pair(claim.tenure.identity, claim.begin); });
    std::size_t kept = 0;
    for (const Claim& claim : claims_) {
        Claim* last = kept == 0 ? nullptr : &claims_[kept - 1];
        if (last != nullptr && last->tenure.identity == claim.tenure.identity && claim.begin < last->end) {
            last->end = std::max(last->end, claim.end);
            last->tenure.rank = std::max(last->tenure.rank, claim.tenure.rank);
        } else {
            claims_[kept++] = claim;
        }
    }
    claims_.resize(kept);
}

/// A file that is assumed to run on from its first cluster, but whose run crosses clusters that an older
/// file holds, or one of no known time, was not written in one run: it took the free clusters from its first
/// one on, as many as its size needs. Each stretch returned lies behind such a run, up to where those free
/// clusters end, and may hold its data.
std::vector<OverwriteCheck::Stretch> OverwriteCheck::spreadsOfBrokenRuns() const
{
    UsedSpace used;
    for (const Claim& claim : claims_) {
        if (claim.tenure.rank == Tenure::certain)
            used.add(claim.begin, claim.end, claim.tenure.writtenFrom);
    }
    std::vector<Stretch> spreads;
    for (const Claim& claim : claims_) {
        const Tenure& tenure = claim.tenure;
        if (!tenure.isAssumedRun || tenure.rank == Tenure::certain ||
            !used.crossesOlder(claim.begin, claim.end, tenure.writtenUntil))
            continue;
        const std::uint64_t latest = tenure.writtenUntil == 0 ? UINT64_MAX : tenure.writtenUntil;
        spreads.push_back(
            {claim.end, used.endOfFree(claim.begin, claim.end - claim.begin), tenure.identity, latest});
    }
    return spreads;
}

void OverwriteCheck::settle()
{
    mergeClaimsOfOneFile();
    std::ranges::sort(claims_, {}, &Claim::begin);
    std::vector<Stretch> ranked;
    std::vector<Stretch> uncertain;
    for (const Claim& claim : claims_) {
        ranked.push_back({claim.begin, claim.end, claim.tenure.identity, claim.tenure.rank});
        if (claim.tenure.rank != Tenure::certain)
            uncertain.push_back({claim.begin, claim.end, claim.tenure.identity, claim.tenure.writtenFrom});
    }
    contestOverlaps(ranked, ranked);
    // Of the files in the clusters that such a file spread over, it was written over those that are not
    // provably newer.
    contestOverlaps(spreadsOfBrokenRuns(), std::move(uncertain));
    claims_ = std::vector<Claim>();
}

/// Each holder that overlaps a contender at least as strong as itself, and not of its own file, is contested.
/// One pass along the volume. Both queues hold the stretches begun so far; ended ones drop out when they
/// surface.
void OverwriteCheck::contestOverlaps(std::vector<Stretch> contenders, std::vector<Stretch> holders)
{
    std::ranges::sort(contenders, {}, &Stretch::begin);
    std::ranges::sort(holders, {}, &Stretch::begin);
    using Ranked = std::pair<std::uint64_t, const Stretch*>;
    std::priority_queue<Ranked> strongestContender;
    std::priority_queue<Ranked, std::vector<Ranked>, std::greater<>> weakestHolder;
    auto contender = contenders.cbegin();
    for (auto holder = holders.cbegin(); holder != holders.cend() || contender != contenders.cend();) {
        // Of a holder and a contender that begin together, the holder goes first, so that no file meets
        // itself.
        if (holder != holders.cend() &&
            (contender == contenders.cend() || holder->begin <= contender->begin)) {
            while (!strongestContender.empty() && strongestContender.top().second->end <= holder->begin)
                strongestContender.pop();
            if (!strongestContender.empty() && strongestContender.top().first >= holder->strength)
                contested_.insert(holder->identity);
            weakestHolder.emplace(holder->strength, &*holder);
            ++holder;
            continue;
        }
        const Stretch* itself = nullptr;
        for (; !weakestHolder.empty() && weakestHolder.top().first <= contender->strength;
             weakestHolder.pop()) {
            const Stretch* earlier = weakestHolder.top().second;
            if (earlier->identity == contender->identity && earlier->end > contender->begin)
                itself = earlier;
            else if (earlier->end > contender->begin)
                contested_.insert(earlier->identity);
        }
        if (itself != nullptr)
            weakestHolder.emplace(itself->strength, itself);
        strongestContender.emplace(contender->strength, &*contender);
        ++contender;
    }
}

} // namespace morvask
