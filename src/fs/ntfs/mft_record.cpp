#include "fs/ntfs/mft_record.h"

namespace morvask {
namespace {

constexpr std::size_t smallestAttribute = 24;

/// The update sequence: a number that ends each sector on the disk, then the bytes that it stands for.
struct UpdateSequence {
    ByteView record;

    std::size_t offset() const { return record.le16(4); }
    std::size_t count() const { return record.le16(6); }
    ByteView word(std::size_t index) const { return record.sub(offset() + (2 * index), 2); }
};

std::uint64_t littleEndianNumber(ByteView field)
{
    std::uint64_t number = 0;
    for (std::size_t index = field.size(); index-- > 0;)
        number = (number << 8U) | field.u8(index);
    return number;
}

/// In two's complement, so that adding it wraps to the right cluster.
std::uint64_t signedLittleEndianNumber(ByteView field)
{
    const std::uint64_t signBit = std::uint64_t{1} << ((8 * field.size()) - 1);
    return (littleEndianNumber(field) ^ signBit) - signBit;
}

std::optional<Instant> instantOf(std::uint64_t ticks)
{
    constexpr std::uint64_t ticksPerSecond = 10'000'000;
    constexpr std::int64_t secondsFrom1601To1970 = 11'644'473'600;
    if (ticks == 0)
        return std::nullopt;
    return Instant{static_cast<std::int64_t>(ticks / ticksPerSecond) - secondsFrom1601To1970,
                   static_cast<std::uint32_t>(ticks % ticksPerSecond * 100)};
}

} // namespace

Attribute::Attribute(ByteView rest)
{
    const std::size_t length = rest.le16(4);
    if (AttributeType{rest.le32(0)} != AttributeType::end && length >= smallestAttribute) {
        bytes_ = rest.sub(0, length);
        behind_ = rest.sub(length);
    }
}

void Attribute::getRun(std::uint64_t clusterSize, Extents& extents) const
{
    constexpr std::size_t widestField = 8;
    std::uint64_t clustersLeft = endVcn() - firstVcn();
    std::uint64_t cluster = 0;
    for (ByteView runs = bytes_.sub(bytes_.le16(32)); clustersLeft != 0;) {
        const std::size_t countSize = runs.u8(0) & 0x0FU;
        const std::size_t deltaSize = runs.u8(0) >> 4U;
        if (countSize == 0 || std::max(countSize, deltaSize) > widestField ||
            !runs.has(1, countSize + deltaSize))
            return;
        const std::uint64_t count = littleEndianNumber(runs.sub(1, countSize));
        if (count > clustersLeft)
            return;
        if (deltaSize == 0) {
            extents.addHole(cappedProduct(count, clusterSize));
        } else {
            cluster += signedLittleEndianNumber(runs.sub(1 + countSize, deltaSize));
            extents.addData(cappedProduct(cluster, clusterSize), cappedProduct(count, clusterSize));
        }
        clustersLeft -= count;
        runs = runs.sub(1 + countSize + deltaSize);
    }
}

FileTimeStructure StandardInformation::times() const
{
    return {.created = instantOf(createdTicks()),
            .accessed = instantOf(bytes.le64(24)),
            .modified = instantOf(bytes.le64(8))};
}

bool MftRecord::isRecordStart(ByteView stored)
{
    const UpdateSequence sequence{stored};
    return hasSignature(stored) && sequence.offset() < sectorSize && sequence.count() < sectorSize &&
           stored.le16(20) < sectorSize;
}

bool MftRecord::isWrittenWithSize(ByteView stored, std::uint64_t size)
{
    return isValidSize(size) && UpdateSequence{stored}.count() == (size / sectorSize) + 1;
}

std::size_t MftRecord::carriedSize(ByteView stored, std::size_t assumed)
{
    constexpr std::size_t allocatedSizeOffset = 28;
    const std::size_t own = stored.le32(allocatedSizeOffset);
    if ((own == assumed && isValidSize(own)) || isWrittenWithSize(stored, own))
        return own;
    return isWrittenWithSize(stored, assumed) ? assumed : 0;
}

MftRecord::MftRecord(ByteView stored, std::size_t size)
{
    if (!hasSignature(stored) || size == 0)
        return;
    const ByteView record = stored.sub(0, size);
    bytes_.reserve(size);
    bytes_.assign(record.begin(), record.end());
    // Only a record that is cut off by the volume's end has bytes to make up, and it fails its fixup test.
    bytes_.resize(size);
    applyFixups();
}

/// The update sequence covers every 512 bytes, whatever the size of the volume's sectors.
void MftRecord::applyFixups()
{
    const std::size_t sectors = size() / sectorSize;
    const UpdateSequence sequence{view()};
    isIntact_ = sequence.count() <= sectors + 1;
    for (std::size_t sector = 1; sector <= sectors && sector < sequence.count(); ++sector) {
        const std::size_t lastWord = (sector * sectorSize) - 2;
        const std::uint16_t original = sequence.word(sector).le16(0);
        isIntact_ &= view().le16(lastWord) == sequence.word(0).le16(0) && sequence.word(sector).size() == 2;
        bytes_[lastWord] = static_cast<std::uint8_t>(original);
        bytes_[lastWord + 1] = static_cast<std::uint8_t>(original >> 8U);
    }
}

FileName MftRecord::removedName() const
{
    ByteView rest = attributeArea();
    for (Attribute attribute(rest); attribute; attribute = attribute.next())
        rest = attribute.behind();
    const FileName name{Attribute::valueOf(rest)};
    return name.hasExactSize() ? name : FileName();
}

Attribute MftRecord::find(AttributeType type) const
{
    Attribute attribute = firstAttribute();
    while (attribute && (attribute.type() != type || !attribute.isUnnamed()))
        attribute = attribute.next();
    return attribute;
}

} // namespace morvask
