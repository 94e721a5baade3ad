#pragma once

#include "base/byte_streams.h"
#include "raw/engine/signature.h"

namespace morvask {

/// How one kind of file is recognised.
struct SignatureEntry {
    Signature startSig;
    /// Within the file's first sector.
    std::int32_t startSigOffset = 0;
    Signature endSig;

    /// The start signature lies wholly in the first sector, where the carver looks for it.
    bool startsInFirstSector() const;
    bool isFindable() const { return startSig.isUsable() && startsInFirstSector(); }
};

/// How a recognised file is measured and listed.
struct CarveRule {
    /// The one width of a size field that the carver reads.
    static constexpr std::int32_t sizeFieldWidth = 4;

    bool hasSizeField() const { return sizeFieldBytes > 0; }
    /// Of the width that the carver reads, and in the file's first sector, which is all that it reads.
    bool sizeFieldIsReadable() const;

    Text ext;
    /// -1 when there is no size field.
    std::int32_t sizeFieldOffset = -1;
    std::int32_t sizeFieldBytes = 0;
    std::int32_t headerSize = 0;
    bool sizeIncludesHeader = false;
    /// The largest size to expect; 0 for no limit.
    std::uint64_t approxSize = 0;
    std::uint64_t skipSize = 0;
    Text category;
};

/// One definition as a person writes it, in the editor or in the table of defaults.
struct DefinitionTexts {
    Text ext;
    Text startSig;
    Text startSigOffset;
    Text endSig;
    Text sizeFieldOffset;
    Text sizeFieldBytes;
    bool inclHeader = false;
    Text headerSize;
    Text skipSize;
    Text approxSize;
    Text category;
};

/// One definition. A definitions file is a plain sequence of these, 177 bytes each.
struct FileSettingRecord {
    static constexpr std::size_t size = 177;
    /// A record's position has to fit its index byte.
    static constexpr std::size_t mostRecords = 256;

    /// A field that keeps the definition from ever finding or measuring a file.
    enum class Fault { none, startSig, startSigOffset, endSig, sizeFieldBytes, sizeFieldOffset };

    static FileSettingRecord of(const DefinitionTexts& texts);
    static FileSettingRecord decode(ByteView stored);
    Bytes encode(std::size_t index) const;
    [[nodiscard]] Fault fault() const;

    SignatureEntry signature;
    CarveRule rule;
};

/// None unless the file is one to 256 whole records, each at the position that its index names.
[[nodiscard]] std::optional<std::vector<FileSettingRecord>> readDefinitions(const ByteSource& file);

} // namespace morvask
