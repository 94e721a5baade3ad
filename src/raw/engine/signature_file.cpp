#include "raw/engine/signature_file.h"

#include "base/sizes.h"

#include <utility>

namespace morvask {
namespace {

struct Field {
    std::size_t offset;
    std::size_t size;
};

namespace field {
constexpr Field ext{0, 8};
constexpr Field startSigOffset{10, 2};
constexpr Field extLen{12, 1};
constexpr Field startSig{13, Signature::longest};
constexpr Field endSig{23, Signature::longest};
constexpr Field startLen{33, 1};
constexpr Field endLen{34, 1};
constexpr Field index{35, 1};
constexpr Field sizeFieldOffset{36, 4};
constexpr Field sizeFieldBytes{40, 4};
constexpr Field headerSize{44, 4};
constexpr Field inclHeader{48, 1};
constexpr Field approxSize{53, 8};
constexpr Field skipSize{61, 8};
constexpr Field category{69, 100};
} // namespace field

void putNumber(Bytes& record, Field place, std::int64_t value)
{
    for (std::size_t index = 0; index < place.size; ++index)
        record[place.offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
}

void putText(Bytes& record, Field place, TextView text)
{
    for (std::size_t index = 0; index < std::min(text.size(), place.size / 2); ++index)
        putNumber(record, {place.offset + (2 * index), 2}, text[index]);
}

void putSignature(Bytes& record, Field place, Field length, const Signature& signature)
{
    std::ranges::copy(signature.bytes(), MutableBytes(record).subspan(place.offset).begin());
    putNumber(record, length, std::ssize(signature));
}

Text textAt(ByteView record, Field place)
{
    return untilTerminator(fromUtf16Le(record.sub(place.offset, place.size)));
}

std::int32_t int32At(ByteView record, Field place)
{
    return static_cast<std::int32_t>(record.le32(place.offset));
}

/// A negative size counts as none.
std::uint64_t sizeAt(ByteView record, Field place)
{
    const std::uint64_t size = record.le64(place.offset);
    return size > INT64_MAX ? 0 : std::min(size, beyondAnyDisk);
}

std::int32_t numberUpTo(TextView text, std::int32_t largest)
{
    return static_cast<std::int32_t>(std::min<std::uint64_t>(leadingNumber(text), largest));
}

std::int32_t offsetOrNone(std::int32_t offset)
{
    return offset > 0 ? offset : -1;
}

} // namespace

bool SignatureEntry::startsInFirstSector() const
{
    return startSigOffset >= 0 && startSigOffset + startSig.size() <= sectorSize;
}

bool CarveRule::sizeFieldIsReadable() const
{
    return sizeFieldBytes == sizeFieldWidth && sizeFieldOffset >= 0 &&
           std::cmp_less_equal(sizeFieldOffset + sizeFieldBytes, sectorSize);
}

FileSettingRecord FileSettingRecord::of(const DefinitionTexts& texts)
{
    return {{Signature::parse(texts.startSig), numberUpTo(texts.startSigOffset, INT16_MAX),
             Signature::parse(texts.endSig)},
            {.ext = texts.ext,
             .sizeFieldOffset = offsetOrNone(numberUpTo(texts.sizeFieldOffset, INT32_MAX)),
             .sizeFieldBytes = numberUpTo(texts.sizeFieldBytes, INT32_MAX),
             .headerSize = numberUpTo(texts.headerSize, INT32_MAX),
             .sizeIncludesHeader = texts.inclHeader,
             .approxSize = leadingNumber(texts.approxSize),
             .skipSize = leadingNumber(texts.skipSize),
             .category = texts.category}};
}

FileSettingRecord FileSettingRecord::decode(ByteView stored)
{
    return {{.startSig = Signature(stored.sub(field::startSig.offset, stored.u8(field::startLen.offset))),
             .startSigOffset = static_cast<std::int16_t>(stored.le16(field::startSigOffset.offset)),
             .endSig = Signature(stored.sub(field::endSig.offset, stored.u8(field::endLen.offset)))},
            {.ext = textAt(stored, field::ext),
             .sizeFieldOffset = offsetOrNone(int32At(stored, field::sizeFieldOffset)),
             .sizeFieldBytes = int32At(stored, field::sizeFieldBytes),
             .headerSize = int32At(stored, field::headerSize),
             .sizeIncludesHeader = stored.u8(field::inclHeader.offset) != 0,
             .approxSize = sizeAt(stored, field::approxSize),
             .skipSize = sizeAt(stored, field::skipSize),
             .category = textAt(stored, field::category)}};
}

Bytes FileSettingRecord::encode(std::size_t index) const
{
    Bytes record(size);
    putText(record, field::ext, rule.ext);
    putNumber(record, field::startSigOffset, signature.startSigOffset);
    putNumber(record, field::extLen, std::ssize(rule.ext));
    putSignature(record, field::startSig, field::startLen, signature.startSig);
    putSignature(record, field::endSig, field::endLen, signature.endSig);
    putNumber(record, field::index, static_cast<std::int64_t>(index));
    putNumber(record, field::sizeFieldOffset, rule.sizeFieldOffset);
    putNumber(record, field::sizeFieldBytes, rule.sizeFieldBytes);
    putNumber(record, field::headerSize, rule.headerSize);
    putNumber(record, field::inclHeader, rule.sizeIncludesHeader ? 1 : 0);
    putNumber(record, field::approxSize, static_cast<std::int64_t>(rule.approxSize));
    putNumber(record, field::skipSize, static_cast<std::int64_t>(rule.skipSize));
    putText(record, field::category, rule.category);
    return record;
}

FileSettingRecord::Fault FileSettingRecord::fault() const
{
    if (!signature.startSig.isUsable())
        return Fault::startSig;
    if (!signature.startsInFirstSector())
        return Fault::startSigOffset;
    // A single byte would end a file almost anywhere, so the carver does not take one for an end.
    if (signature.endSig.size() != 0 && !signature.endSig.isUsable())
        return Fault::endSig;
    if (rule.hasSizeField() && rule.sizeFieldBytes != CarveRule::sizeFieldWidth)
        return Fault::sizeFieldBytes;
    if (rule.hasSizeField() && !rule.sizeFieldIsReadable())
        return Fault::sizeFieldOffset;
    return Fault::none;
}

std::optional<std::vector<FileSettingRecord>> readDefinitions(const ByteSource& file)
{
    const std::uint64_t count = file.size() / FileSettingRecord::size;
    if (count == 0 || count > FileSettingRecord::mostRecords || file.size() % FileSettingRecord::size != 0)
        return std::nullopt;
    std::vector<FileSettingRecord> records;
    for (std::size_t index = 0; index < count; ++index) {
        const Bytes stored = file.readUpTo(index * FileSettingRecord::size, FileSettingRecord::size);
        if (stored.size() != FileSettingRecord::size || stored[field::index.offset] != index)
            return std::nullopt;
        records.push_back(FileSettingRecord::decode(stored));
    }
    return records;
}

} // namespace morvask
