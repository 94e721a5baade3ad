#pragma once

#include "fs/extent_copy.h"
#include "fs/ntfs/mft_record.h"

#include <functional>

namespace morvask {

/// All records of one file: its base record, and those that its attribute list names.
class NtfsFile {
public:
    using FindRecord = std::function<std::optional<MftRecord>(std::uint64_t recordNumber)>;

    /// As many as the longest list that Windows allows can name.
    static constexpr std::size_t mostRecords = 8192;

    explicit NtfsFile(MftRecord base)
        : base_(std::move(base))
    {
    }

    bool hasAttributeList() const { return static_cast<bool>(base_.find(AttributeType::attributeList)); }
    /// `findRecord` is asked in list order, and may look at what has been gathered so far.
    void followAttributeList(std::uint64_t ownNumber, std::uint64_t clusterSize, const Extents& noExtents,
                             const FindRecord& findRecord);
    void addExtension(const MftRecord& record);

    const MftRecord& base() const { return base_; }
    StandardInformation standardInformation() const
    {
        return {base_.find(AttributeType::standardInformation).value()};
    }
    /// A long name rather than a DOS name; not valid when the file has none.
    FileName fileName() const;
    std::uint64_t size() const;
    /// What the file's own numbers say the cluster size is; 0 when they do not tell.
    std::uint64_t impliedClusterSize() const;

    /// Describes the unnamed data stream.
    FileData getDatStruct(std::uint64_t clusterSize, const Extents& noExtents) const;
    /// The clusters of all attributes.
    Extents occupiedSpace(std::uint64_t clusterSize, const Extents& noExtents) const;

private:
    template <class Visitor>
    void forEachAttribute(Visitor visit) const;
    /// In the order of their place in the file.
    std::vector<Attribute> dataPieces() const;

    MftRecord base_;
    std::vector<MftRecord> extensions_;
    bool lacksRecords_ = false;
};

} // namespace morvask
