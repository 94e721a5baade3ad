#pragma once

// The records of a ZIP archive that its checksums are read from, beside those in format_records.h.

#include "base/byte_view.h"

#include <optional>

namespace morvask::zip {

constexpr std::string_view localSignature = "PK\3\4";
constexpr std::string_view centralSignature = "PK\1\2";
constexpr std::string_view descriptorSignature = "PK\7\x08";
constexpr std::string_view digitalSignature = "PK\5\5";
constexpr std::string_view zip64EndSignature = "PK\6\6";
constexpr std::string_view zip64LocatorSignature = "PK\6\7";
constexpr std::string_view endSignature = "PK\5\6";
constexpr std::size_t signatureSize = 4;

/// The block of an Android package's signatures: a 64-bit size, the signatures, the size again and a magic.
constexpr std::size_t signingBlockSizeField = 8;
constexpr std::string_view signingBlockMagic = "APK Sig Block 42";
constexpr std::size_t signingBlockTailSize = signingBlockSizeField + signingBlockMagic.size();

/// A 32-bit size or offset that stands for a 64-bit one in the ZIP64 extra field.
constexpr std::uint32_t inZip64Field = UINT32_MAX;
constexpr std::uint16_t zip64ExtraTag = 0x0001;

namespace flag {
constexpr std::uint16_t encrypted = 0x0001;
/// The CRC and sizes follow the data, in a descriptor, and the header holds zeros.
constexpr std::uint16_t hasDescriptor = 0x0008;
constexpr std::uint16_t centralDirectoryEncrypted = 0x2000;
} // namespace flag

namespace method {
constexpr std::uint16_t stored = 0;
constexpr std::uint16_t deflated = 8;
} // namespace method

/// Finds a field in a ZIP64 extra field: the 64-bit values stand in a fixed order, each only where its
/// 32-bit field says so.
class Zip64Fields {
public:
    explicit Zip64Fields(ByteView extra);

    /// The value of the next 32-bit field, from the extra field where it says so; none where the extra field
    /// lacks it. The fields are taken in their order: size, compressed size, offset of the local header.
    [[nodiscard]] std::optional<std::uint64_t> take(std::uint32_t field);
    bool isPresent() const { return !values_.empty(); }

private:
    ByteView values_;
    std::uint64_t next_ = 0;
};

/// The header in front of a member's data.
struct LocalHeader {
    static constexpr std::size_t fixedSize = 30;

    ByteView bytes;

    std::uint16_t flags() const { return bytes.le16(6); }
    std::uint16_t method() const { return bytes.le16(8); }
    std::uint32_t crc() const { return bytes.le32(14); }
    std::uint32_t compressedSize() const { return bytes.le32(18); }
    std::uint32_t size() const { return bytes.le32(22); }
    std::uint16_t nameLength() const { return bytes.le16(26); }
    std::uint16_t extraLength() const { return bytes.le16(28); }
    std::uint64_t variableSize() const { return std::uint64_t{nameLength()} + extraLength(); }
    ByteView name() const { return bytes.sub(fixedSize, nameLength()); }
    ByteView extra() const { return bytes.sub(fixedSize + nameLength(), extraLength()); }
};

/// A member's entry in the central directory.
struct CentralHeader {
    static constexpr std::size_t fixedSize = 46;

    ByteView bytes;

    std::uint32_t crc() const { return bytes.le32(16); }
    std::uint32_t compressedSize() const { return bytes.le32(20); }
    std::uint32_t size() const { return bytes.le32(24); }
    std::uint16_t nameLength() const { return bytes.le16(28); }
    std::uint16_t extraLength() const { return bytes.le16(30); }
    std::uint16_t commentLength() const { return bytes.le16(32); }
    std::uint16_t firstDisk() const { return bytes.le16(34); }
    std::uint32_t localOffset() const { return bytes.le32(42); }
    std::uint64_t variableSize() const
    {
        return std::uint64_t{nameLength()} + extraLength() + commentLength();
    }
    ByteView name() const { return bytes.sub(fixedSize, nameLength()); }
    ByteView extra() const { return bytes.sub(fixedSize + nameLength(), extraLength()); }
};

/// The record behind the central directory, in its 32-bit form; its comment ends the archive.
struct EndRecord {
    static constexpr std::size_t fixedSize = 22;

    ByteView bytes;

    std::uint16_t disk() const { return bytes.le16(4); }
    std::uint16_t directoryDisk() const { return bytes.le16(6); }
    std::uint16_t entriesOnDisk() const { return bytes.le16(8); }
    std::uint16_t entries() const { return bytes.le16(10); }
    std::uint32_t directorySize() const { return bytes.le32(12); }
    std::uint32_t directoryOffset() const { return bytes.le32(16); }
    std::uint16_t commentLength() const { return bytes.le16(20); }
};

/// The ZIP64 form of the end record, which a locator and the 32-bit record follow.
struct Zip64EndRecord {
    static constexpr std::size_t fixedSize = 56;
    /// Its size field counts what follows it.
    static constexpr std::size_t sizeFieldEnd = 12;

    ByteView bytes;

    std::uint64_t recordSize() const { return sizeFieldEnd + bytes.le64(4); }
    std::uint32_t disk() const { return bytes.le32(16); }
    std::uint32_t directoryDisk() const { return bytes.le32(20); }
    std::uint64_t entriesOnDisk() const { return bytes.le64(24); }
    std::uint64_t entries() const { return bytes.le64(32); }
    std::uint64_t directorySize() const { return bytes.le64(40); }
    std::uint64_t directoryOffset() const { return bytes.le64(48); }
};

/// Points back at the ZIP64 end record.
struct Zip64Locator {
    static constexpr std::size_t size = 20;

    ByteView bytes;

    std::uint32_t endRecordDisk() const { return bytes.le32(4); }
    std::uint64_t endRecordOffset() const { return bytes.le64(8); }
    std::uint32_t disks() const { return bytes.le32(16); }
};

} // namespace morvask::zip
