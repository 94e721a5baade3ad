#include "raw/engine/end_finder.h"

#include "image/sweep.h"

namespace morvask {
namespace {

/// Four given bytes, of a signature or of zeros, do not come by chance.
constexpr std::size_t convincingBytes = 4;
constexpr std::size_t longestLineEnd = 2;

std::size_t lineEndAt(ByteView bytes, std::size_t offset)
{
    if (bytes.matches(offset, "\r\n"))
        return 2;
    return bytes.u8(offset) == '\n' || bytes.u8(offset) == '\r' ? 1 : 0;
}

/// The length of a sector without its trailing zeros.
std::size_t usedLength(ByteView sector)
{
    std::size_t used = sector.size();
    while (used >= 8 && sector.le64(used - 8) == 0)
        used -= 8;
    while (used > 0 && sector.u8(used - 1) == 0)
        --used;
    return used;
}

} // namespace

EndFinder::EndFinder(const MappedBytes& volume, const Signature& endSig, std::uint64_t earliest,
                     std::uint64_t limit)
    : volume_(&volume)
    , endSig_(&endSig)
    , zeroTail_(endSig.size() - (endSig.bytes().chars().find_last_not_of({"*\0", 2}) + 1))
    , earliest_(earliest)
    , limit_(limit)
{
}

void EndFinder::examine(std::uint64_t sectorOffset, ByteView bytes)
{
    const std::size_t used = usedLength(bytes.sub(0, sectorSize));
    const auto end = used != 0 && endSig_->isUsable() ? cleanEndIn(sectorOffset, bytes, used) : std::nullopt;
    if (!end || *end < earliest_ + endSig_->size() || *end > limit_)
        return;
    const bool isFirm = bytes.sub(*end - sectorOffset, convincingBytes).isAllZero();
    if (isFirm_ && !isFirm && endSig_->size() < convincingBytes)
        return;
    hadEarlierFirmEnd_ |= isFirm_;
    cleanEnd_ = *end;
    isFirm_ = isFirm;
}

std::optional<std::uint64_t> EndFinder::cleanEndIn(std::uint64_t sectorOffset, ByteView bytes,
                                                   std::size_t used) const
{
    const std::size_t length = endSig_->size();
    Bytes acrossBorder;
    if (const std::size_t needed = length + longestLineEnd; used < needed && sectorOffset >= needed) {
        acrossBorder = volume_->readOrZeros(sectorOffset - needed, (2 * needed) + length);
        bytes = acrossBorder;
        sectorOffset -= needed;
        used += needed;
    }
    for (std::size_t end = used; end <= used + zeroTail_; ++end) {
        if (end >= length && endSig_->matchesAt(bytes, end - length))
            return sectorOffset + end;
    }
    for (std::size_t lineEnd = 1; lineEnd <= longestLineEnd && used >= length + lineEnd; ++lineEnd) {
        if (lineEndAt(bytes.sub(0, used), used - lineEnd) == lineEnd &&
            endSig_->matchesAt(bytes, used - lineEnd - length))
            return sectorOffset + used;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> EndFinder::lastMatch(std::uint64_t limit, Progress& progress) const
{
    std::optional<std::uint64_t> end;
    if (!endSig_->isUsable() || limit < earliest_ + endSig_->size())
        return end;
    StopOnly stopOnly(progress);
    const SweepRange range{earliest_, limit - endSig_->size() + 1, endSig_->size() + longestLineEnd};
    const SweepResult sweep = sweepChunks(*volume_, stopOnly, range, [&](const Chunk& chunk) {
        if (const auto match = endSig_->findLast(chunk.bytes, chunk.length)) {
            const std::size_t behind = *match + endSig_->size();
            end = std::min(limit, chunk.offset + behind + lineEndAt(chunk.bytes, behind));
        }
        return chunk.end();
    });
    return sweep.stopped ? std::nullopt : end;
}

void EndFinder::confirmIfFirstMatch(Progress& progress)
{
    if (!hasCleanEnd() || isFirm_ || hadUncleanMatch_)
        return;
    hadUncleanMatch_ = lastMatch(cleanEnd_ - 1, progress).has_value();
    isFirm_ = !hadUncleanMatch_;
}

std::optional<EndFinder::End> EndFinder::conclude(std::uint64_t offset, Progress& progress) const
{
    if (isFirm_ || (hasCleanEnd() && endSig_->size() >= convincingBytes))
        return End{cleanEnd_, !hadEarlierFirmEnd_};
    const auto end = lastMatch(std::min(offset, limit_), progress);
    return end ? std::optional(End{*end, *end == cleanEnd_ && !hadUncleanMatch_}) : std::nullopt;
}

} // namespace morvask
