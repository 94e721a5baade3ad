#include "raw/engine/carving_engine.h"

#include "image/sweep.h"

#include <utility>

namespace morvask {
namespace {

std::uint64_t skipAdvance(const CarveRule& rule)
{
    return std::max(sectorSize, roundDown(rule.skipSize, sectorSize));
}

/// 0 when the header gives none, or one beyond all expectation.
std::uint64_t sizeFromField(const CarveRule& rule, ByteView sector)
{
    const std::int64_t headerSize = rule.sizeIncludesHeader ? 0 : std::max(rule.headerSize, 0);
    if (!rule.sizeFieldIsReadable())
        return 0;
    const std::uint64_t value = sector.le32(rule.sizeFieldOffset);
    if (value == 0 || value > INT32_MAX || (rule.approxSize != 0 && value > rule.approxSize))
        return 0;
    return value + headerSize;
}

} // namespace

bool myJpg::addDefinitions(std::span<const FileSettingRecord> records)
{
    if (definitions_.size() + records.size() > FileSettingRecord::mostRecords)
        return false;
    definitions_.insert(definitions_.end(), records.begin(), records.end());
    return true;
}

Text myJpg::nameOf(const CarvedFile& file) const
{
    return format(u"%lld .%s", file.start, definitions_[file.typeIndex].rule.ext);
}

void myJpg::buildSignatureTable()
{
    for (std::size_t typeIndex = 0; typeIndex < definitions_.size(); ++typeIndex) {
        const SignatureEntry& signature = definitions_[typeIndex].signature;
        if (!signature.isFindable())
            continue;
        const auto& [startSig, startSigOffset, endSig] = signature;
        const auto anchor = startSig.anchor();
        const std::size_t offset = startSigOffset + anchor.value_or(0);
        auto slot = std::ranges::find(slots_, offset, &SignatureSlot::offset);
        if (slot == slots_.end())
            slot = slots_.insert(slot, {offset});
        for (std::size_t value = 0; value < slot->typeIndexes.size(); ++value) {
            if (!anchor || value == startSig.bytes().u8(*anchor))
                slot->typeIndexes[value].push_back(static_cast<std::uint8_t>(typeIndex));
        }
    }
}

/// Earlier definitions win over later ones.
std::optional<std::size_t> myJpg::matchSignature(ByteView sector) const
{
    std::optional<std::size_t> first;
    for (const SignatureSlot& slot : slots_) {
        for (const std::size_t typeIndex : slot.typeIndexes[sector.u8(slot.offset)]) {
            const SignatureEntry& entry = definitions_[typeIndex].signature;
            if (typeIndex < first.value_or(SIZE_MAX) &&
                entry.startSig.matchesAt(sector, entry.startSigOffset))
                first = typeIndex;
        }
    }
    return first;
}

bool myJpg::carveFiles(const MappedBytes& volume, std::uint64_t volumeBytes, Progress& progress,
                       FileFound found)
{
    if (definitions_.empty())
        return false;
    volume_ = &volume;
    volumeBytes_ = std::min(volumeBytes, volume.size());
    progress_ = &progress;
    found_ = std::move(found);
    buildSignatureTable();
    sweepSectors(volume, progress, {0, volumeBytes_, EndFinder::lookahead},
                 [this](std::uint64_t offset, ByteView bytes) { return visitSector(offset, bytes); });
    closeIf(volumeBytes_, [](const PendingStart&) { return true; });
    addLeftovers();
    return true;
}

std::uint64_t myJpg::visitSector(std::uint64_t offset, ByteView bytes)
{
    if (const auto typeIndex = matchSignature(bytes); typeIndex && makeWayFor(*typeIndex, offset)) {
        if (const std::uint64_t next = startFile(*typeIndex, offset, bytes); next > offset + sectorSize)
            return next;
    }
    return pendingStarts_.empty() ? offset + sectorSize : followPendingStarts(offset, bytes);
}

bool myJpg::makeWayFor(std::size_t typeIndex, std::uint64_t offset)
{
    const auto isSameKind = [&](const PendingStart& pending) {
        return definitions_[pending.typeIndex].signature.endSig == definitions_[typeIndex].signature.endSig;
    };
    if (std::ranges::any_of(pendingStarts_, [&](const PendingStart& pending) {
            return isSameKind(pending) && offset < pending.earliestEnd;
        }))
        return false;
    // A file of another kind may be embedded in one that has shown no end yet.
    closeIf(offset, [&](PendingStart& pending) {
        if (pending.endFinder.sectorBehind() == offset)
            pending.endFinder.confirm();
        return pending.endFinder.hasFirmEnd() || isSameKind(pending);
    });
    return true;
}

std::uint64_t myJpg::startFile(std::size_t typeIndex, std::uint64_t offset, ByteView sector)
{
    const auto& [signature, rule] = definitions_[typeIndex];
    if (signature.endSig.size() != 0) {
        const std::uint64_t limit =
            std::min(volumeBytes_, offset + (rule.approxSize != 0 ? rule.approxSize : beyondAnyDisk));
        if (const auto end = ZipEnds::startsArchive(sector)
                                 ? zipEnds_.endOf(*volume_, offset, limit, *progress_)
                                 : std::nullopt)
            return addMeasured(typeIndex, offset, *end - offset) + skipAdvance(rule) - sectorSize;
        const PictureWalk::Walked walked = pictureWalk_.walk(*volume_, offset, limit);
        if (walked.end)
            return addMeasured(typeIndex, offset, *walked.end - offset, walked.endIsClean) +
                   skipAdvance(rule) - sectorSize;
        const std::uint64_t earliest =
            walked.earliestEnd.value_or(offset + signature.startSigOffset + signature.startSig.size());
        pendingStarts_.push_back({typeIndex,
                                  offset,
                                  limit,
                                  walked.earliestEnd,
                                  walked.isBroken,
                                  {*volume_, signature.endSig, earliest, limit}});
        return offset + sectorSize;
    }
    if (rule.hasSizeField()) {
        const std::uint64_t size = sizeFromField(rule, sector);
        if (size == 0)
            return offset + sectorSize;
        return addMeasured(typeIndex, offset, aviEnd(*volume_, sector, offset + size, volumeBytes_) - offset);
    }
    const auto end = walkedEnds_.endOf(*volume_, sector, offset, volumeBytes_);
    if (end && end->isClean)
        return addMeasured(typeIndex, offset, end->offset - offset) + skipAdvance(rule) - sectorSize;
    // An end in doubt still shows how long the file is at least.
    add({offset, std::max(rule.approxSize, end ? end->offset - offset : 0), typeIndex});
    return offset + skipAdvance(rule);
}

std::uint64_t myJpg::followPendingStarts(std::uint64_t offset, ByteView bytes)
{
    std::uint64_t next = offset + sectorSize;
    const auto isDone = [&](PendingStart& pending) {
        EndFinder& finder = pending.endFinder;
        finder.examine(offset, bytes);
        if (pending.earliestEnd)
            finder.confirmIfFirstMatch(*progress_);
        const std::uint64_t skip = skipAdvance(definitions_[pending.typeIndex].rule);
        const bool skips = finder.hasFirmEnd() && skip > sectorSize;
        if (skips)
            next = std::max(next, finder.sectorBehind() + skip);
        return skips || (pending.earliestEnd && finder.hasFirmEnd()) || offset + sectorSize >= pending.limit;
    };
    closeIf(offset + sectorSize, std::ref(isDone));
    return next;
}

void myJpg::closeIf(std::uint64_t offset, const std::function<bool(PendingStart&)>& isDone)
{
    for (auto pending = pendingStarts_.begin(); pending != pendingStarts_.end();) {
        if (!isDone(*pending)) {
            ++pending;
            continue;
        }
        if (const auto end = pending->endFinder.conclude(offset, *progress_))
            add({pending->start, end->offset - pending->start, pending->typeIndex,
                 end->isExact && !pending->isBroken});
        else
            leftovers_[pending->typeIndex].push_back(pending->start);
        pending = pendingStarts_.erase(pending);
    }
}

/// Each reaches to the next of its kind that has no end either, and at most to its expected size.
void myJpg::addLeftovers()
{
    for (const auto& [typeIndex, starts] : leftovers_) {
        const std::uint64_t approxSize = definitions_[typeIndex].rule.approxSize;
        std::uint64_t next = beyondAnyDisk;
        for (auto start = starts.rbegin(); approxSize != 0 && start != starts.rend(); ++start) {
            add({*start, std::min(approxSize, next - *start), typeIndex});
            next = *start;
        }
    }
}

std::uint64_t myJpg::addMeasured(std::size_t typeIndex, std::uint64_t start, std::uint64_t size, bool isExact)
{
    add({start, size, typeIndex, isExact});
    return start + roundUp(size, sectorSize);
}

void myJpg::add(CarvedFile file)
{
    if (file.size > volumeBytes_ - file.start) {
        file.size = volumeBytes_ - file.start;
        file.isExact = false;
    }
    found_(file);
}

} // namespace morvask
