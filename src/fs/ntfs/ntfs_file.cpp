#include "fs/ntfs/ntfs_file.h"

#include "fs/ntfs/lznt1.h"
#include "volume/boot_sectors.h"

#include <unordered_set>

namespace morvask {
namespace {

constexpr std::uint64_t largestAttributeList = NtfsFile::mostRecords * 32;
constexpr std::uint64_t largestCompressionUnit = 2 * MiB;

bool isUnnamedData(const Attribute& attribute)
{
    return attribute.type() == AttributeType::data && attribute.isUnnamed();
}

std::uint64_t clusterSizeOf(const Attribute& firstPiece, const Attribute& lastPiece)
{
    const std::uint64_t clusters = lastPiece.endVcn();
    if (!firstPiece || firstPiece.isResident() || clusters == 0 || firstPiece.allocatedSize() % clusters != 0)
        return 0;
    const std::uint64_t size = firstPiece.allocatedSize() / clusters;
    return isPowerOfTwoBetween(size, sectorSize, NtfsBootSector::largestCluster) ? size : 0;
}

Bytes readAttributeList(const Attribute& list, std::uint64_t clusterSize, Extents extents)
{
    if (list.isResident())
        return {list.value().begin(), list.value().end()};
    list.getRun(clusterSize, extents);
    return extents.readOrZeros(0, std::min(list.realSize(), largestAttributeList));
}

bool holdsNoData(const Extents& extents)
{
    return std::ranges::find(extents.pieces(), Extent::Kind::data, &Extent::kind) == extents.pieces().end();
}

} // namespace

template <class Visitor>
void NtfsFile::forEachAttribute(Visitor visit) const
{
    for (std::size_t index = 0; index <= extensions_.size(); ++index) {
        const MftRecord& record = index == 0 ? base_ : extensions_[index - 1];
        for (Attribute attribute = record.firstAttribute(); attribute; attribute = attribute.next())
            visit(attribute);
    }
}

void NtfsFile::followAttributeList(std::uint64_t ownNumber, std::uint64_t clusterSize,
                                   const Extents& noExtents, const FindRecord& findRecord)
{
    const Bytes list = readAttributeList(base_.find(AttributeType::attributeList), clusterSize, noExtents);
    std::unordered_set<std::uint64_t> seen{ownNumber};
    ByteView rest = list;
    for (AttributeListEntry entry{rest}; entry.isValid(); entry = {rest}) {
        rest = rest.sub(entry.size());
        if (!seen.insert(entry.record().recordNumber()).second)
            continue;
        if (const auto record = findRecord(entry.record().recordNumber()))
            addExtension(*record);
        else
            lacksRecords_ = true;
    }
    lacksRecords_ |= !rest.empty();
}

void NtfsFile::addExtension(const MftRecord& record)
{
    extensions_.push_back(record);
    lacksRecords_ |= !record.isIntact();
}

FileName NtfsFile::fileName() const
{
    FileName best;
    forEachAttribute([&](const Attribute& attribute) {
        const FileName name{attribute.value()};
        if (attribute.type() == AttributeType::fileName && name.isValid() &&
            (!best.isValid() || (best.isDosName() && !name.isDosName())))
            best = name;
    });
    // Deleting a file can take its name out of an extension record.
    for (auto record = extensions_.begin(); record != extensions_.end() && !best.isValid(); ++record)
        best = record->removedName();
    return best;
}

std::uint64_t NtfsFile::size() const
{
    std::uint64_t size = 0;
    forEachAttribute([&](const Attribute& attribute) {
        if (isUnnamedData(attribute) && attribute.firstVcn() == 0)
            size = attribute.realSize();
    });
    return size;
}

std::vector<Attribute> NtfsFile::dataPieces() const
{
    std::vector<Attribute> pieces;
    forEachAttribute([&](const Attribute& attribute) {
        if (isUnnamedData(attribute))
            pieces.push_back(attribute);
    });
    std::ranges::sort(pieces, {}, &Attribute::firstVcn);
    return pieces;
}

std::uint64_t NtfsFile::impliedClusterSize() const
{
    const Attribute list = base_.find(AttributeType::attributeList);
    if (list && !list.isResident())
        return clusterSizeOf(list, list);
    const std::vector<Attribute> pieces = dataPieces();
    const bool hasAllPieces =
        !pieces.empty() && !lacksRecords_ && (!list || (base_.isInUse() && !extensions_.empty()));
    return hasAllPieces ? clusterSizeOf(pieces.front(), pieces.back()) : 0;
}

FileData NtfsFile::getDatStruct(std::uint64_t clusterSize, const Extents& noExtents) const
{
    FileData file{.size = size(), .extents = noExtents, .times = standardInformation().times()};
    file.isDoubtful = !base_.isIntact() || lacksRecords_;
    const std::vector<Attribute> pieces = dataPieces();
    if (pieces.empty() || pieces.front().firstVcn() != 0) {
        file.isDoubtful |= !pieces.empty() || !base_.isSystemIndex();
        return file;
    }

    const Attribute& first = pieces.front();
    if (first.isResident()) {
        file.isDoubtful |= pieces.size() > 1;
        file.inlineBytes.emplace(first.value().begin(), first.value().end());
        return file;
    }
    for (const Attribute& piece : pieces) {
        const std::uint64_t start = cappedProduct(piece.firstVcn(), clusterSize);
        if (piece.isResident() || start < file.extents.size()) {
            file.isDoubtful = true;
            continue;
        }
        file.extents.addMissing(start - file.extents.size());
        piece.getRun(clusterSize, file.extents);
    }
    file.initializedSize = first.initializedSize();
    if (first.isCompressed() && first.compressionUnit() != 0) {
        const std::uint64_t unitSize = clusterSize << std::min(first.compressionUnit(), 32U);
        if (unitSize <= largestCompressionUnit)
            file.compression = Compression{unitSize, lznt1_decode_unit};
        file.isDoubtful |= !file.compression;
    }

    // Filter drivers (system compression, deduplication, cloud storage) keep the bytes elsewhere.
    const bool isPlaceholder =
        base_.find(AttributeType::reparsePoint) && file.size != 0 && holdsNoData(file.extents);
    const std::uint64_t implied = impliedClusterSize();
    file.isDoubtful |= isPlaceholder || first.isEncrypted() || file.size > first.allocatedSize() ||
                       (implied != 0 && implied != clusterSize);
    if (first.isEncrypted())
        file.whyDoubtful = u"it is encrypted";
    else if (isPlaceholder)
        file.whyDoubtful = u"the volume keeps its bytes elsewhere";
    return file;
}

Extents NtfsFile::occupiedSpace(std::uint64_t clusterSize, const Extents& noExtents) const
{
    Extents extents = noExtents;
    forEachAttribute([&](const Attribute& attribute) {
        if (!attribute.isResident())
            attribute.getRun(clusterSize, extents);
    });
    return extents;
}

} // namespace morvask
