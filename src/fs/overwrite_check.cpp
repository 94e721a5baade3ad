#include "fs/overwrite_check.h"

#include <map>
#include <queue>

namespace morvask {
namespace {

/// The space that the files written after some time hold, asked for ever earlier times. Each stretch is
/// taken in once, so that the files that a forged volume piles on one cluster cost no more than others.
class NewerSpace {
public:
    /// A stretch of a file whose own times tell when it was written.
    struct Dated {
        std::uint64_t begin;
        std::uint64_t end;
        std::uint64_t writtenFrom;
    };

    explicit NewerSpace(std::vector<Dated> stretches)
        : waiting_(std::move(stretches))
    {
        std::ranges::sort(waiting_, std::greater<>(), &Dated::writtenFrom);
    }

    /// Takes in the files written after `until`, which is no later than at the call before.
    void takeInNewerThan(std::uint64_t until)
    {
        for (; next_ != waiting_.size() && waiting_[next_].writtenFrom > until; ++next_)
            add(waiting_[next_].begin, waiting_[next_].end);
    }

    bool covers(std::uint64_t begin, std::uint64_t end) const
    {
        const auto after = held_.upper_bound(begin);
        return after != held_.begin() && std::prev(after)->second >= end;
    }

private:
    /// Stretches that touch become one.
    void add(std::uint64_t begin, std::uint64_t end)
    {
        if (begin >= end)
            return;
        auto first = held_.upper_bound(begin);
        if (first != held_.begin() && std::prev(first)->second >= begin)
            --first;
        auto last = first;
        for (; last != held_.end() && last->first <= end; ++last) {
            begin = std::min(begin, last->first);
            end = std::max(end, last->second);
        }
        held_.erase(first, last);
        held_.emplace(begin, end);
    }

    std::vector<Dated> waiting_;
    std::size_t next_ = 0;
    /// From the beginning of each stretch to its end.
    std::map<std::uint64_t, std::uint64_t> held_;
};

/// The stretches that files certainly hold, and how much of the volume is free in front of any byte.
class UsedSpace {
public:
    /// From stretches in rising order of their beginnings.
    void add(std::uint64_t begin, std::uint64_t end)
    {
        if (!runs_.empty() && begin <= runs_.back().end) {
            total_ += std::max(runs_.back().end, end) - runs_.back().end;
            runs_.back().end = std::max(runs_.back().end, end);
            return;
        }
        runs_.push_back({begin, end, total_});
        total_ += end - begin;
    }

    /// Whether a stretch crosses space in use that the newer files do not hold. Where only newer files
    /// stand, they may just as well have been written over a file that lay in one run.
    bool crossesOlder(std::uint64_t begin, std::uint64_t end, const NewerSpace& newer) const
    {
        auto run = runsBefore(begin);
        // The run in front may reach into the stretch.
        if (run != runs_.begin())
            --run;
        for (; run != runs_.end() && run->begin < end; ++run) {
            const std::uint64_t pieceBegin = std::max(begin, run->begin);
            const std::uint64_t pieceEnd = std::min(end, run->end);
            if (pieceBegin < pieceEnd && !newer.covers(pieceBegin, pieceEnd))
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

    std::vector<Run> runs_;
    std::uint64_t total_ = 0;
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
    std::vector<NewerSpace::Dated> dated;
    for (const Claim& claim : claims_) {
        if (claim.tenure.rank != Tenure::certain)
            continue;
        used.add(claim.begin, claim.end);
        if (claim.tenure.writtenFrom != 0)
            dated.push_back({claim.begin, claim.end, claim.tenure.writtenFrom});
    }
    // Nothing is newer than a file of no known time.
    const auto latestOf = [](const Claim& claim) {
        return claim.tenure.writtenUntil == 0 ? UINT64_MAX : claim.tenure.writtenUntil;
    };
    std::vector<const Claim*> assumedRuns;
    for (const Claim& claim : claims_) {
        if (claim.tenure.isAssumedRun && claim.tenure.rank != Tenure::certain)
            assumedRuns.push_back(&claim);
    }
    std::ranges::sort(assumedRuns, std::greater<>(), [&](const Claim* claim) { return latestOf(*claim); });

    NewerSpace newer(std::move(dated));
    std::vector<Stretch> spreads;
    for (const Claim* claim : assumedRuns) {
        newer.takeInNewerThan(latestOf(*claim));
        if (used.crossesOlder(claim->begin, claim->end, newer))
            spreads.push_back({claim->end, used.endOfFree(claim->begin, claim->end - claim->begin),
                               claim->tenure.identity, latestOf(*claim)});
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
