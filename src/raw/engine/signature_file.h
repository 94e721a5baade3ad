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
};

/// How a recognised file is measured and listed.
struct CarveRule {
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

    static FileSettingRecord of(const DefinitionTexts& texts);
    static FileSettingRecord decode(ByteView stored);
    Bytes encode(std::size_t index) const;

    SignatureEntry signature;
    CarveRule rule;
};

/// None unless the file is one to 256 whole records, each at the position that its index names.
[[nodiscard]] std::optional<std::vector<FileSettingRecord>> readDefinitions(const ByteSource& file);

} // namespace morvask
