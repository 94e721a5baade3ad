#include "fs/overwrite_check.h"

#include <queue>

namespace morvask {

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

void OverwriteCheck::settle()
{
    mergeClaimsOfOneFile();
    std::ranges::sort(claims_, {}, &Claim::begin);

    // One pass along the volume. Both queues hold the claims begun so far; ended ones drop out when they
    // surface.
    using Ranked = std::pair<std::uint64_t, const Claim*>;
    std::priority_queue<Ranked> strongestFirst;
    std::priority_queue<Ranked, std::vector<Ranked>, std::greater<>> weakestFirst;
    for (const Claim& claim : claims_) {
        const std::uint64_t rank = claim.tenure.rank;
        while (!strongestFirst.empty() && strongestFirst.top().second->end <= claim.begin)
            strongestFirst.pop();
        if (!strongestFirst.empty() && strongestFirst.top().first >= rank)
            contested_.insert(claim.tenure.identity);

        for (; !weakestFirst.empty() && weakestFirst.top().first <= rank; weakestFirst.pop()) {
            if (const Claim* earlier = weakestFirst.top().second; earlier->end > claim.begin)
                contested_.insert(earlier->tenure.identity);
        }
        strongestFirst.emplace(rank, &claim);
        weakestFirst.emplace(rank, &claim);
    }
    claims_ = std::vector<Claim>();
}

} // namespace morvask
