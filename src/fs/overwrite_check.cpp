#include "fs/overwrite_check.h"

#include <algorithm>
#include <array>
#include <functional>
#include <queue>
#include <unordered_map>

namespace morvask {
namespace {

/// When the files that hold a stretch in use were written, as far as their own times say.
struct Age {
    /// The latest time at which any of them may have been begun.
    std::uint64_t newestFrom = 0;
    /// Whether any of it is held by what another file, written later, had to be written around.
    bool isObstacle = false;

    void join(const Age& other)
    {
        newestFrom = std::max(newestFrom, other.newestFrom);
        isObstacle |= other.isObstacle;
    }
};

/// The stretches of the live files, each in its place in its file. A file's chain grows at its end, so each
/// cluster behind another in a file's chain was taken no earlier than that one.
class LiveChains {
public:
    struct Piece {
        std::uint64_t begin;
        std::uint64_t end;
        std::uint64_t offsetInFile;
        std::uint64_t identity;
    };

    explicit LiveChains(std::vector<Piece> pieces)
        : byPlace_(std::move(pieces))
    {
        std::ranges::sort(byPlace_, {}, &Piece::begin);
        for (const Piece& piece : byPlace_)
            ofFile_[piece.identity].push_back(piece);
        for (auto& [identity, chain] : ofFile_) {
            std::vector<Piece>& inOrder = inChainOrder_[identity];
            inOrder = chain;
            std::ranges::sort(inOrder, {}, &Piece::offsetInFile);
        }
    }

    /// What the live file holding `at`, if any, stepped over on the volume from there on in its chain, in
    /// front of `until`, by place. A writer takes the free clusters in order, so all of it was in use when
    /// the file took the clusters behind it: after the deleted file that began at `at` was gone, which then
    /// held none of it.
    std::vector<OverwriteCheck::Span> steppedOverSince(std::uint64_t at, std::uint64_t until) const
    {
        const Piece* holder = pieceAt(at);
        if (holder == nullptr)
            return {};
        const std::vector<Piece>& chain = inChainOrder_.at(holder->identity);
        std::vector<OverwriteCheck::Span> skipped;
        for (auto piece = std::ranges::find(chain, holder->offsetInFile, &Piece::offsetInFile);
             std::next(piece) < chain.end() && piece->end < until; ++piece) {
            if (std::next(piece)->begin > piece->end)
                skipped.push_back({piece->end, std::next(piece)->begin});
        }
        std::ranges::sort(skipped, {}, &OverwriteCheck::Span::begin);
        return skipped;
    }

    /// The stretches in front of `until` that the live file holding `at`, if any, took at `at` or after,
    /// from `at` on: all that the deleted file that began at `at` found free there, or held itself.
    std::vector<OverwriteCheck::Span> takenSince(std::uint64_t at, std::uint64_t until) const
    {
        const Piece* holder = pieceAt(at);
        if (holder == nullptr)
            return {};
        const std::uint64_t since = holder->offsetInFile + (at - holder->begin);
        const std::vector<Piece>& chain = ofFile_.at(holder->identity);
        std::vector<OverwriteCheck::Span> taken;
        for (auto piece =
                 std::ranges::partition_point(chain, [at](const Piece& one) { return one.end <= at; });
             piece != chain.end() && piece->begin < until; ++piece) {
            const std::uint64_t skipped = since > piece->offsetInFile ? since - piece->offsetInFile : 0;
            const std::uint64_t begin = std::max(at, piece->begin + skipped);
            if (begin < piece->end)
                taken.push_back({begin, std::min(until, piece->end)});
        }
        return taken;
    }

private:
    const Piece* pieceAt(std::uint64_t at) const
    {
        const auto behind =
            std::ranges::partition_point(byPlace_, [at](const Piece& piece) { return piece.begin <= at; });
        return behind == byPlace_.begin() || std::prev(behind)->end <= at ? nullptr : &*std::prev(behind);
    }

    std::vector<Piece> byPlace_;
    /// Each file's pieces, by their places on the volume.
    std::unordered_map<std::uint64_t, std::vector<Piece>> ofFile_;
    /// And in the order of its chain.
    std::unordered_map<std::uint64_t, std::vector<Piece>> inChainOrder_;
};

/// A stretch in use, and the age of what holds it.
struct Holding {
    std::uint64_t begin;
    std::uint64_t end;
    Age age;
};

/// The free stretches in which a file was written around the space in use, and the age of what stands
/// between them.
struct Way {
    std::vector<OverwriteCheck::Span> path;
    Age age;
    /// Whether the file's first byte is free at all.
    bool startsFree = false;
};

/// The stretches that files certainly hold, and how much of the volume is free in front of any byte.
class UsedSpace {
public:
    /// From stretches in rising order of their beginnings.
    void add(std::uint64_t begin, std::uint64_t end, const Age& age = {})
    {
        if (!runs_.empty() && begin <= runs_.back().end) {
            total_ += std::max(runs_.back().end, end) - runs_.back().end;
            runs_.back().end = std::max(runs_.back().end, end);
            runs_.back().age.join(age);
            return;
        }
        runs_.push_back({begin, end, total_, age});
        total_ += end - begin;
    }

    /// Whether a stretch crosses space in use beside these stretches, which are in order.
    bool crossesBeside(std::uint64_t begin, std::uint64_t end,
                       std::span<const OverwriteCheck::Span> beside) const
    {
        auto other = beside.begin();
        for (auto run = runsEndingAfter(begin); run != runs_.end() && run->begin < end; ++run) {
            // Past the stretches beside that cover its beginning.
            for (std::uint64_t at = std::max(begin, run->begin); at < std::min(end, run->end);) {
                other = std::find_if(other, beside.end(),
                                     [at](const OverwriteCheck::Span& span) { return span.end > at; });
                if (other == beside.end() || other->begin > at)
                    return true;
                at = other->end;
            }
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

    /// The first `bytes` of free space from `begin` on, and what stands in between.
    Way around(std::uint64_t begin, std::uint64_t bytes) const
    {
        Way way;
        auto run = runsEndingAfter(begin);
        way.startsFree = run == runs_.end() || run->begin > begin;
        for (std::uint64_t at = begin; way.startsFree && bytes != 0; at = run->end, ++run) {
            const std::uint64_t taken = run == runs_.end() ? bytes : std::min(bytes, run->begin - at);
            if (taken != 0)
                way.path.push_back({at, at + taken});
            bytes -= taken;
            if (bytes == 0)
                break;
            way.age.join(run->age);
        }
        return way;
    }

    /// The parts of a stretch that no run covers.
    std::vector<OverwriteCheck::Span> gapsIn(std::uint64_t begin, std::uint64_t end) const
    {
        std::vector<OverwriteCheck::Span> gaps;
        for (auto run = runsEndingAfter(begin); begin < end; ++run) {
            const std::uint64_t gapEnd = run == runs_.end() ? end : std::min(end, run->begin);
            if (begin < gapEnd)
                gaps.push_back({begin, gapEnd});
            if (run == runs_.end())
                break;
            begin = std::max(begin, run->end);
        }
        return gaps;
    }

    std::vector<OverwriteCheck::Span> spans() const
    {
        std::vector<OverwriteCheck::Span> spans;
        spans.reserve(runs_.size());
        for (const Run& run : runs_)
            spans.push_back({run.begin, run.end});
        return spans;
    }

private:
    struct Run {
        std::uint64_t begin;
        std::uint64_t end;
        /// By all runs in front of this one.
        std::uint64_t usedBefore;
        Age age;

        std::uint64_t freeBefore() const { return begin - usedBefore; }
    };
    using Iterator = std::vector<Run>::const_iterator;

    /// The first run that holds the byte at `offset` or lies behind it.
    Iterator runsEndingAfter(std::uint64_t offset) const
    {
        return std::ranges::partition_point(runs_, [offset](const Run& run) { return run.end <= offset; });
    }
    std::uint64_t usedBefore(Iterator run) const { return run == runs_.end() ? total_ : run->usedBefore; }

    std::uint64_t freeBelow(std::uint64_t offset) const
    {
        const auto run = runsEndingAfter(offset);
        return run != runs_.end() && run->begin <= offset ? run->freeBefore() : offset - usedBefore(run);
    }

    std::vector<Run> runs_;
    std::uint64_t total_ = 0;
};

/// A stretch of the volume, and a number that a rule compares.
struct Stretch {
    std::uint64_t begin;
    std::uint64_t end;
    std::uint64_t identity;
    std::uint64_t strength;
    /// The entry that the parser knows its file by.
    std::uint64_t owner = 0;
    /// It holds its file's first byte.
    bool beginsFile = false;
    /// It stands for the allocation table's marks, not for a file.
    bool isTableMark = false;
};

/// A file that is assumed to lie in one run from its first cluster on.
struct AssumedRun {
    std::uint64_t begin;
    std::uint64_t end;
    Tenure tenure;
};

/// What the reach of a file in pieces is weighed by: nothing but times could say that a file was written
/// after the one that reached it, and a writer sets those as it likes, so every file there is in doubt alike.
constexpr std::uint64_t anyTime = 0;

/// Nothing is newer than a file of no known time.
std::uint64_t latestOf(const Tenure& tenure)
{
    return tenure.writtenUntil == 0 ? UINT64_MAX : tenure.writtenUntil;
}

Age ageOf(const Tenure& tenure, bool isGrowth)
{
    return {isGrowth ? 0 : tenure.writtenFrom, !isGrowth};
}

/// On a sane volume, few files lie across one. Where more may, the doubt is raised once with none of them
/// named, for all of them.
constexpr std::size_t fewContenders = 8;

/// What contests a holder: one stretch, or more than a few, which may all have begun in front of it.
struct Contenders {
    const Stretch* one = nullptr;
    bool areAllInFront = false;
};

/// Calls `contest` for a holder and each contender in front of it that reaches it and is at least as strong,
/// as far as a few of them go.
template <class Queue, class Contest>
void contestFromInFront(const Stretch& holder, const Queue& contenders, Contest contest)
{
    if (contenders.size() > fewContenders) {
        contest(holder, Contenders{.areAllInFront = true});
        return;
    }
    for (Queue left = contenders; !left.empty(); left.pop()) {
        const Stretch& contender = *left.top().second;
        if (left.top().first >= holder.strength && contender.end > holder.begin)
            contest(holder, Contenders{&contender});
    }
}

/// Calls `contest` for a contender and each holder begun in front of it, of another file and no stronger,
/// that it reaches. Each holder stays open for the contenders behind this one, as what settles the doubt that
/// one raises may leave another's standing, until more than a few have contested it: then it is contested
/// once with none of them, for all of them. `contested` counts those of each of `holders`; `stillOpen` is
/// room for the ones that stay, kept from one contender to the next.
template <class Queue, class Contest>
void contestFromBehind(const Stretch& contender, Queue& open, std::span<const Stretch> holders,
                       std::vector<std::size_t>& contested, std::vector<const Stretch*>& stillOpen,
                       Contest contest)
{
    stillOpen.clear();
    for (; !open.empty() && open.top().first <= contender.strength; open.pop()) {
        const Stretch* earlier = open.top().second;
        if (earlier->end <= contender.begin)
            continue;
        if (earlier->identity != contender.identity) {
            if (++contested[static_cast<std::size_t>(earlier - holders.data())] > fewContenders) {
                contest(*earlier, Contenders{});
                continue;
            }
            contest(*earlier, Contenders{&contender});
        }
        stillOpen.push_back(earlier);
    }
    for (const Stretch* holder : stillOpen)
        open.emplace(holder->strength, holder);
}

/// Each holder that overlaps a contender at least as strong as itself, and not of its own file, is contested:
/// `contest(holder, contenders)` is called for it, for each such contender, as far as a few of them go. One
/// pass along the volume. Both queues hold the stretches begun so far; ended ones drop out when they surface.
/// Of contenders as strong as each other, the one that ends first surfaces first, so that none that ended
/// is counted among those that reach a holder.
template <class Contest>
void contestOverlaps(std::vector<Stretch> contenders, std::vector<Stretch> holders, Contest contest)
{
    std::ranges::sort(contenders, {}, &Stretch::begin);
    std::ranges::sort(holders, {}, &Stretch::begin);
    using Ranked = std::pair<std::uint64_t, const Stretch*>;
    const auto surfacesLater = [](const Ranked& one, const Ranked& other) {
        return std::pair(one.first, other.second->end) < std::pair(other.first, one.second->end);
    };
    std::priority_queue<Ranked, std::vector<Ranked>, decltype(surfacesLater)> strongestContender(
        surfacesLater);
    std::priority_queue<Ranked, std::vector<Ranked>, std::greater<>> weakestHolder;
    std::vector<std::size_t> contestedFromBehind(holders.size());
    std::vector<const Stretch*> stillOpen;
    auto contender = contenders.cbegin();
    for (auto holder = holders.cbegin(); holder != holders.cend() || contender != contenders.cend();) {
        // Of a holder and a contender that begin together, the holder goes first, so that no file meets
        // itself.
        if (holder != holders.cend() &&
            (contender == contenders.cend() || holder->begin <= contender->begin)) {
            while (!strongestContender.empty() && strongestContender.top().second->end <= holder->begin)
                strongestContender.pop();
            if (!strongestContender.empty() && strongestContender.top().first >= holder->strength)
                contestFromInFront(*holder, strongestContender, contest);
            weakestHolder.emplace(holder->strength, &*holder);
            ++holder;
            continue;
        }
        contestFromBehind(*contender, weakestHolder, holders, contestedFromBehind, stillOpen, contest);
        strongestContender.emplace(contender->strength, &*contender);
        ++contender;
    }
}

/// An assumed run that crosses space in use that may have been in use before it may not have been written in
/// one run: it may have taken the free clusters from its first one on, as many as its size needs. That a file
/// in its way is dated after it says only what its writer's clock said, or what its copier kept. Each stretch
/// returned lies behind such a run, up to where those free clusters end, and may hold its data. It may have
/// had to go around deleted files in its way too, had they been deleted after it, and so may a run that only
/// they cross: `reachAroundDeleted(run)` says how far it then went, or 0. `isDeletedFileBegunWithin(run)`
/// says whether a deleted file begins inside the run, where it may have stood in the run's way. What the live
/// file that took the run's first cluster stepped over behind it holds none of the run's bytes.
template <class Reach, class BegunWithin>
std::vector<Stretch> spreadsOfBrokenRuns(const std::vector<AssumedRun>& assumedRuns, const UsedSpace& used,
                                         const UsedSpace& obstacles, const LiveChains& liveChains,
                                         Reach reachAroundDeleted, BegunWithin isDeletedFileBegunWithin)
{
    std::vector<Stretch> spreads;
    for (const AssumedRun& run : assumedRuns) {
        // A live file that holds the run's first cluster took it after the run was written, and what follows
        // in its chain later still: where the run crosses only that, it may well have lain there. Only a
        // deleted file inside the run can then have stood in its way: behind its end, where the clusters that
        // the live file took push the free ones today, it never had to go.
        const bool isCrossed =
            obstacles.crossesBeside(run.begin, run.end, liveChains.takenSince(run.begin, run.end));
        if (!isCrossed && !isDeletedFileBegunWithin(run.tenure, run.begin, run.end))
            continue;
        const std::uint64_t aroundDeleted = reachAroundDeleted(run.tenure, run.begin, run.end);
        if (!isCrossed && aroundDeleted <= run.end)
            continue;
        const std::uint64_t reach = std::max(used.endOfFree(run.begin, run.end - run.begin), aroundDeleted);
        UsedSpace inUseSince;
        for (const OverwriteCheck::Span& span : liveChains.steppedOverSince(run.begin, reach))
            inUseSince.add(span.begin, span.end);
        for (const OverwriteCheck::Span& part : inUseSince.gapsIn(run.end, reach))
            spreads.push_back({part.begin, part.end, run.tenure.identity, anyTime, run.tenure.owner});
    }
    return spreads;
}

} // namespace

std::uint64_t Tenure::identityOf(std::initializer_list<std::uint64_t> traits)
{
    constexpr std::uint64_t goldenRatio = 0x9E3779B97F4A7C15;
    std::uint64_t hash = 0;
    for (const std::uint64_t trait : traits)
        hash = std::rotl((hash ^ trait) * goldenRatio, 29);
    return hash;
}

void OverwriteCheck::add(const Claim& claim, std::uint64_t volumeBytes)
{
    constexpr std::uint64_t mostVolumes = 32;
    claims_.push_back(claim);
    claimedBytes_ += claim.end - claim.begin;
    isSwamped_ |= claimedBytes_ > cappedProduct(volumeBytes, mostVolumes);
}

void OverwriteCheck::addStart(const Tenure& tenure, const Extents& extents, std::uint64_t bytes)
{
    // A folder's clusters hold no file's bytes.
    const std::span<const Extent> pieces = extents.pieces();
    const bool isFile = tenure.grownFrom == UINT64_MAX;
    if (!isFile || pieces.empty() || pieces.front().kind != Extent::Kind::data ||
        pieces.front().offsetInFile != 0)
        return;
    const Start start{pieces.front().offsetInVolume, bytes};
    if (starts_.emplace(tenure.identity, start).second)
        ++startsAt_[start.begin][start.bytes];
}

void OverwriteCheck::addClaim(const Tenure& tenure, const Extents& extents,
                              std::optional<std::uint64_t> fileSize)
{
    addStart(tenure, extents, fileSize.value_or(extents.size()));
    Tenure grown = tenure;
    grown.writtenFrom = grown.writtenUntil = 0;
    for (const Extent& piece : extents.pieces()) {
        if (piece.kind != Extent::Kind::data)
            continue;
        const std::uint64_t dated =
            std::clamp(tenure.grownFrom, piece.offsetInFile, piece.end()) - piece.offsetInFile;
        const std::uint64_t begin = piece.offsetInVolume;
        if (dated != 0) {
            add({begin, begin + dated, tenure, Holder::entry, piece.offsetInFile == 0, piece.offsetInFile},
                extents.volumeBytes());
        }
        if (dated != piece.length) {
            add({begin + dated, begin + piece.length, grown, Holder::growth, false,
                 piece.offsetInFile + dated},
                extents.volumeBytes());
        }
    }
}

void OverwriteCheck::addTableMarks(const Extents& extents)
{
    for (const Extent& piece : extents.pieces()) {
        if (piece.kind == Extent::Kind::data)
            add({piece.offsetInVolume, piece.offsetInVolume + piece.length, {}, Holder::tableMark},
                extents.volumeBytes());
    }
}

void OverwriteCheck::mergeClaimsOfOneFile()
{
    std::ranges::sort(claims_, {},
                      [](const Claim& claim) { return std::pair(claim.tenure.identity, claim.begin); });
    std::size_t kept = 0;
    for (const Claim& claim : claims_) {
        Claim* last = kept == 0 ? nullptr : &claims_[kept - 1];
        // The table's marks are no file's, whatever identity an entry without any traits shares with them.
        if (last != nullptr && last->tenure.identity == claim.tenure.identity && claim.begin < last->end &&
            last->holder != Holder::tableMark && claim.holder != Holder::tableMark) {
            // Records of one file that place a cluster at two places in it say nothing of its order.
            if (!last->offsetInFile || !claim.offsetInFile ||
                *claim.offsetInFile - *last->offsetInFile != claim.begin - last->begin)
                last->offsetInFile.reset();
            last->end = std::max(last->end, claim.end);
            const std::uint64_t rank = std::max(last->tenure.rank, claim.tenure.rank);
            if (last->holder == Holder::growth && claim.holder != Holder::growth) {
                last->tenure = claim.tenure;
                last->holder = claim.holder;
            }
            last->tenure.rank = rank;
        } else {
            claims_[kept++] = claim;
        }
    }
    claims_.resize(kept);
}

void OverwriteCheck::addDoubt(std::uint64_t identity, Doubt doubt)
{
    std::vector<Doubt>& doubts = doubts_[identity];
    if (std::ranges::find(doubts, doubt) == doubts.end())
        doubts.push_back(doubt);
}

std::span<const OverwriteCheck::Doubt> OverwriteCheck::doubtsAbout(const Tenure& tenure) const
{
    static constexpr std::array swamped{Doubt{Doubt::Kind::swamped}};
    if (isSwamped_)
        return swamped;
    const auto found = doubts_.find(tenure.identity);
    return found == doubts_.end() ? std::span<const Doubt>() : found->second;
}

bool OverwriteCheck::hasTwin(const Tenure& tenure) const
{
    const auto start = starts_.find(tenure.identity);
    if (start == starts_.end())
        return false;
    return startsAt_.at(start->second.begin).at(start->second.bytes) > 1;
}

std::span<const OverwriteCheck::Span> OverwriteCheck::pathAround(const Tenure& tenure) const
{
    const auto found = paths_.find(tenure.identity);
    return isSwamped_ || found == paths_.end() ? std::span<const Span>() : found->second;
}

std::vector<OverwriteCheck::Span>
OverwriteCheck::pathAroundDeletedToo(const Tenure& tenure, std::uint64_t begin, std::uint64_t length) const
{
    const std::vector<Span> inTheWay = deletedAhead(tenure, begin, length, false);
    return inTheWay.empty() ? std::vector<Span>() : pathAround(begin, length, inTheWay);
}

std::vector<OverwriteCheck::Span> OverwriteCheck::pathAroundDeleted(const Tenure& tenure, std::uint64_t begin,
                                                                    std::uint64_t length,
                                                                    const StoodThere& stoodThere,
                                                                    bool isNewerToo) const
{
    // Only the deleted files in front of where the path around the space in use ends can have stood in its
    // way: had it also gone around the files behind that end, it would be in doubt on their account alone.
    const std::vector<Span> inTheWay =
        deletedInTheWay(tenure, begin, freeEnd(begin, length), stoodThere, isNewerToo);
    return inTheWay.empty() ? std::vector<Span>() : pathAround(begin, length, inTheWay);
}

std::vector<OverwriteCheck::Span> OverwriteCheck::deletedInTheWay(const Tenure& tenure, std::uint64_t begin,
                                                                  std::uint64_t length) const
{
    return deletedAhead(tenure, begin, length, false);
}

std::vector<OverwriteCheck::Span>
OverwriteCheck::deletedAlongTheWay(const Tenure& tenure, std::uint64_t begin, std::uint64_t length) const
{
    return deletedAhead(tenure, begin, length, true);
}

std::vector<OverwriteCheck::Span> OverwriteCheck::deletedAhead(const Tenure& tenure, std::uint64_t begin,
                                                               std::uint64_t length, bool isNewerToo) const
{
    // Going around the deleted files in its way pushes it on to others, which stood in its way as well: the
    // stretch weighed grows until the path around them ends inside it. Files behind that end change nothing.
    for (std::uint64_t until = freeEnd(begin, length);;) {
        std::vector<Span> inTheWay = deletedInTheWay(tenure, begin, until, {}, isNewerToo);
        if (inTheWay.empty())
            return inTheWay;
        const std::uint64_t end = pathAround(begin, length, inTheWay).back().end;
        if (end <= until)
            return inTheWay;
        until = end;
    }
}

std::uint64_t OverwriteCheck::freeEnd(std::uint64_t begin, std::uint64_t length) const
{
    const std::vector<Span> path = pathAround(begin, length, {});
    return path.empty() ? begin : path.back().end;
}

std::vector<OverwriteCheck::Span> OverwriteCheck::deletedInTheWay(const Tenure& tenure, std::uint64_t begin,
                                                                  std::uint64_t until,
                                                                  const StoodThere& stoodThere,
                                                                  bool isNewerToo) const
{
    // A file that a forged volume piles many deleted files in front of is not worth more than this.
    constexpr std::size_t mostInTheWay = 4096;
    const std::uint64_t latest = latestOf(tenure);
    // It took its own first cluster, so only the deleted files behind that can have stood in its way.
    auto claim = std::ranges::partition_point(deletedClaims_,
                                              [begin](const Claim& other) { return other.begin <= begin; });
    std::vector<Span> inTheWay;
    for (std::size_t passed = 0; claim != deletedClaims_.end() && claim->begin < until; ++claim, ++passed) {
        if (passed == mostInTheWay)
            return {};
        if (claim->tenure.identity == tenure.identity ||
            (!isNewerToo && claim->tenure.writtenFrom > latest) ||
            (stoodThere && !stoodThere(claim->tenure.owner)))
            continue;
        if (!inTheWay.empty() && claim->begin < inTheWay.back().end)
            inTheWay.back().end = std::max(inTheWay.back().end, claim->end);
        else
            inTheWay.push_back({claim->begin, claim->end});
    }
    return inTheWay;
}

bool OverwriteCheck::isDeletedFileBegunWithin(const Tenure& tenure, std::uint64_t begin,
                                              std::uint64_t end) const
{
    const auto first = std::ranges::partition_point(
        deletedClaims_, [begin](const Claim& other) { return other.begin <= begin; });
    const auto last = std::ranges::partition_point(first, deletedClaims_.end(),
                                                   [end](const Claim& other) { return other.begin < end; });
    return std::ranges::any_of(first, last,
                               [&](const Claim& other) { return other.tenure.identity != tenure.identity; });
}

std::vector<OverwriteCheck::Span> OverwriteCheck::pathAround(std::uint64_t begin, std::uint64_t length,
                                                             std::span<const Span> alsoAround) const
{
    auto used =
        std::ranges::partition_point(spaceInUse_, [begin](const Span& span) { return span.end <= begin; });
    auto other =
        std::ranges::partition_point(alsoAround, [begin](const Span& span) { return span.end <= begin; });
    std::vector<Span> path;
    for (std::uint64_t at = begin; length != 0;) {
        // Past whatever stands at `at`; both lists are in order, and no stretch overlaps another of its list.
        for (std::uint64_t before = UINT64_MAX; before != at;) {
            before = at;
            for (; used != spaceInUse_.end() && used->begin <= at; ++used)
                at = std::max(at, used->end);
            for (; other != alsoAround.end() && other->begin <= at; ++other)
                at = std::max(at, other->end);
        }
        std::uint64_t next = UINT64_MAX;
        if (used != spaceInUse_.end())
            next = used->begin;
        if (other != alsoAround.end())
            next = std::min(next, other->begin);
        const std::uint64_t taken = std::min(length, next - at);
        path.push_back({at, at + taken});
        length -= taken;
        at += taken;
    }
    return path;
}

/// The space that files certainly hold, seen three ways.
struct OverwriteCheck::SpaceInUse {
    /// All of it, with the age of what holds each run.
    UsedSpace all;
    /// Only what another file had to be written around: not the clusters that a folder took as it grew.
    UsedSpace obstacles;
};

/// Claims sorted by their beginnings. The table's marks count only where no entry that holds them is found.
OverwriteCheck::SpaceInUse OverwriteCheck::spaceInUse() const
{
    UsedSpace entries;
    for (const Claim& claim : claims_) {
        if (claim.tenure.rank == Tenure::certain && claim.holder != Holder::tableMark)
            entries.add(claim.begin, claim.end);
    }
    std::vector<Holding> holdings;
    for (const Claim& claim : claims_) {
        if (claim.tenure.rank != Tenure::certain)
            continue;
        if (claim.holder != Holder::tableMark) {
            holdings.push_back({claim.begin, claim.end, ageOf(claim.tenure, claim.holder == Holder::growth)});
            continue;
        }
        for (const Span& bare : entries.gapsIn(claim.begin, claim.end))
            holdings.push_back({bare.begin, bare.end, {0, true}});
    }
    std::ranges::sort(holdings, {}, &Holding::begin);
    SpaceInUse space;
    for (const Holding& holding : holdings) {
        space.all.add(holding.begin, holding.end, holding.age);
        if (holding.age.isObstacle)
            space.obstacles.add(holding.begin, holding.end);
    }
    return space;
}

std::uint64_t OverwriteCheck::reachAroundDeleted(const Tenure& tenure, std::uint64_t begin, std::uint64_t end,
                                                 const StartStands& startStands) const
{
    if (!startStands)
        return 0;
    // A file dated after this one may have stood in its way all the same: its date is only what its writer
    // set.
    const std::vector<Span> around = pathAroundDeleted(
        tenure, begin, end - begin, [&](std::uint64_t owner) { return startStands(owner, tenure.owner); },
        true);
    return around.empty() ? 0 : around.back().end;
}

/// The claims, sorted into what each rule weighs.
struct OverwriteCheck::Sorting {
    /// Each stretch as it is read, by its right to it.
    std::vector<Stretch> ranked;
    std::vector<AssumedRun> keptRuns;
    /// Of the deleted files, each stretch as it is read.
    std::vector<Stretch> uncertain;
    std::unordered_map<std::uint64_t, unsigned> stretchesOf;
    /// Files written around those in their way, or that may have been, each as far as it may have reached.
    std::vector<Stretch> writers;

    static Stretch stretchOf(const Claim& claim, std::uint64_t begin, std::uint64_t end,
                             std::uint64_t strength)
    {
        return {begin,
                end,
                claim.tenure.identity,
                strength,
                claim.tenure.owner,
                claim.beginsFile && begin == claim.begin,
                claim.holder == Holder::tableMark};
    }

    void addAsRead(const Claim& claim)
    {
        const Tenure& tenure = claim.tenure;
        ranked.push_back(stretchOf(claim, claim.begin, claim.end, tenure.rank));
        uncertain.push_back(stretchOf(claim, claim.begin, claim.end, anyTime));
        ++stretchesOf[tenure.identity];
    }
};

void OverwriteCheck::sortClaim(const Claim& claim, const SpaceInUse& space, const StartStands& startStands,
                               Sorting& sorting)
{
    const Tenure& tenure = claim.tenure;
    if (tenure.rank == Tenure::certain) {
        sorting.ranked.push_back(Sorting::stretchOf(claim, claim.begin, claim.end, tenure.rank));
        return;
    }
    if (!tenure.isAssumedRun || isSwamped_) {
        sorting.addAsRead(claim);
        return;
    }
    Way way = space.all.around(claim.begin, claim.end - claim.begin);
    // A file that had to go around nothing lay in one run; one that a newer file stands in the way of may
    // have, too, and been written over. Read around the rest, it is most likely whole, but never certain:
    // times say when a writer dated a file, not when it took its clusters, and nothing says when a deleted
    // file on the path was deleted.
    if (!way.startsFree || !way.age.isObstacle || way.age.newestFrom > latestOf(tenure)) {
        sorting.keptRuns.push_back({claim.begin, claim.end, tenure});
        sorting.addAsRead(claim);
        return;
    }
    addDoubt(tenure.identity, {Doubt::Kind::readAround});
    // A deleted file that this one begins in lost no first bytes to it, only later ones.
    const Span& first = way.path.front();
    sorting.ranked.push_back(Sorting::stretchOf(claim, first.begin, first.end, tenure.rank));
    for (const Span& span : way.path) {
        sorting.uncertain.push_back(Sorting::stretchOf(claim, span.begin, span.end, anyTime));
        sorting.writers.push_back(sorting.uncertain.back());
    }
    const std::uint64_t reach = reachAroundDeleted(tenure, claim.begin, claim.end, startStands);
    if (reach > way.path.back().end)
        sorting.writers.push_back(Sorting::stretchOf(claim, way.path.back().end, reach, anyTime));
    paths_.emplace(tenure.identity, std::move(way.path));
}

void OverwriteCheck::settle(const StartStands& startStands)
{
    mergeClaimsOfOneFile();
    std::ranges::sort(claims_, {}, &Claim::begin);
    SpaceInUse space = spaceInUse();
    for (const Claim& claim : claims_) {
        if (claim.tenure.rank != Tenure::certain)
            deletedClaims_.push_back(claim);
    }
    spaceInUse_ = space.all.spans();
    Sorting sorting;
    std::vector<LiveChains::Piece> livePieces;
    for (const Claim& claim : claims_) {
        sortClaim(claim, space, startStands, sorting);
        if (claim.tenure.rank == Tenure::certain && claim.holder == Holder::entry && claim.offsetInFile)
            livePieces.push_back({claim.begin, claim.end, *claim.offsetInFile, claim.tenure.identity});
    }
    claims_ = std::vector<Claim>();
    contestSharedClusters(sorting);
    // A file written around the files in its way, or one that may have been, may have been written over the
    // deleted files in its clusters. It took the free clusters in order from its first one on, so it reached
    // each of them at its first cluster.
    std::ranges::move(spreadsOfBrokenRuns(
                          sorting.keptRuns, space.all, space.obstacles, LiveChains(std::move(livePieces)),
                          [&](const Tenure& tenure, std::uint64_t begin, std::uint64_t end) {
                              return reachAroundDeleted(tenure, begin, end, startStands);
                          },
                          [&](const Tenure& tenure, std::uint64_t begin, std::uint64_t end) {
                              return isDeletedFileBegunWithin(tenure, begin, end);
                          }),
                      std::back_inserter(sorting.writers));
    contestReaches(sorting);
}

void OverwriteCheck::contestSharedClusters(const Sorting& sorting)
{
    contestOverlaps(sorting.ranked, sorting.ranked, [this](const Stretch& holder, Contenders contenders) {
        // A deleted file in front, whose middle then lies at this one's first cluster, can be told from this
        // one's start; a file that begins there too, or a live one, cannot.
        const Stretch* contender = contenders.one;
        const bool isDeletedFile =
            contender != nullptr && !contender->isTableMark && contender->strength != Tenure::certain;
        const bool isMark = contender != nullptr && contender->isTableMark;
        addDoubt(holder.identity, {isMark ? Doubt::Kind::markedInUse : Doubt::Kind::sharedCluster,
                                   isDeletedFile ? std::optional(contender->owner) : std::nullopt,
                                   isDeletedFile && contender->begin < holder.begin && holder.beginsFile});
    });
}

void OverwriteCheck::contestReaches(Sorting& sorting)
{
    // Where the file of a stretch begins, which is in front of it where the stretch is one that it may have
    // reached.
    const auto beginOf = [this](const Stretch& stretch) {
        const auto start = starts_.find(stretch.identity);
        return start == starts_.end() ? stretch.begin : std::min(start->second.begin, stretch.begin);
    };
    contestOverlaps(std::move(sorting.writers), std::move(sorting.uncertain),
                    [this, &sorting, &beginOf](const Stretch& holder, Contenders writers) {
                        // The bytes that begin a file vouch only for the stretch that they begin, and only
                        // against files that began in front of it: such a file passed the first cluster on
                        // its way, whether where it may have reached begins in front of that or inside the
                        // stretch.
                        const Stretch* writer = writers.one;
                        const bool vouches =
                            holder.beginsFile &&
                            (writer != nullptr ? beginOf(*writer) <= holder.begin : writers.areAllInFront) &&
                            sorting.stretchesOf[holder.identity] == 1;
                        addDoubt(holder.identity,
                                 {Doubt::Kind::reached,
                                  writer != nullptr ? std::optional(writer->owner) : std::nullopt, vouches});
                    });
}

} // namespace morvask
