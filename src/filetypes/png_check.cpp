/*
 * Walks a PNG as a chain of records, fed in pieces of any size, and vouches for the bytes up to
 * the end of the last chunk whose stored CRC matches. The signature, the chunk headers and the
 * CRCs are gathered whole in `record_` before they are read, while chunk data runs through the CRC
 * without being kept. `part_` says what comes next: the signature, then header, data and CRC of
 * one chunk after another, until the end chunk closes the chain. `pngImageDataStart` runs the same
 * check over the chunks in front of the image data.
 */
#include "filetypes/format_check.h"
#include "filetypes/format_records.h"

#include <zlib.h>

namespace morvask {
namespace {

/// Checks each chunk's CRC-32 over its type and data, up to the end chunk.
class PngCheck final : public FormatCheck {
public:
    PngCheck() { record_.expect(PngChunk::fileSignature.size()); }

    std::unique_ptr<FormatCheck> copy() const override { return std::make_unique<PngCheck>(*this); }

protected:
    std::size_t step(ByteView bytes) override
    {
        if (part_ == Part::behindEnd) {
            // Nothing belongs behind the end chunk, so what stands there is not checked.
            stopChecking();
            return 0;
        }
        if (part_ == Part::data)
            return takeData(bytes);
        const std::size_t taken = record_.take(bytes);
        if (record_.isWhole())
            endRecord(offset() + taken);
        return taken;
    }

    bool isWhole() const override { return part_ == Part::behindEnd; }

    std::optional<std::uint64_t> nextRecordAt() const override
    {
        return part_ == Part::data || part_ == Part::crc ? std::optional(chunkEnd_) : std::nullopt;
    }
    // `left` must have room for the whole chunk, header and CRC included: 13 bytes of data need
    // 25.
    bool mayBeginRecord(ByteView bytes, std::uint64_t left) const override
    {
        static_assert(recordStartSize == PngChunk::headerSize);
        // A chunk ends in the file, where the end chunk does.
        return isEnd_ || (bytes.size() == PngChunk::headerSize && PngChunk{bytes}.isValid() &&
                          PngChunk{bytes}.size() <= left);
    }

private:
    enum class Part { signature, header, data, crc, behindEnd };

    std::size_t takeData(ByteView bytes)
    {
        // The bytes may reach beyond this chunk's data; the rest is not taken here, as it begins
        // the CRC.
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), dataLeft_));
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, bytes.data(), taken));
        dataLeft_ -= taken;
        if (dataLeft_ == 0)
            expect(Part::crc, PngChunk::crcSize);
        return taken;
    }

    /// `end` is the offset behind the record.
    void endRecord(std::uint64_t end)
    {
        const ByteView record = record_.record();
        switch (part_) {
        case Part::signature:
            if (!record.matches(0, PngChunk::fileSignature)) {
                fail();
                return;
            }
            expect(Part::header, PngChunk::headerSize);
            return;
        case Part::header: startChunk(PngChunk{record}, end); return;
        case Part::crc: endChunk(record.be32(0), end); return;
        case Part::data:
        case Part::behindEnd: break;
        }
    }

    /// `end` is the offset behind its header.
    void startChunk(PngChunk chunk, std::uint64_t end)
    {
        if (!chunk.isValid()) {
            fail();
            return;
        }
        isEnd_ = chunk.isEnd();
        // For a first chunk with 13 bytes of data, whose header ends at 16, this is 16 + 13 + 4 =
        // 33, where the next header begins.
        chunkEnd_ = end + chunk.dataSize() + PngChunk::crcSize;
        // The CRC leaves out the length, so it starts with the four bytes of the type; `takeData`
        // carries it on.
        crc_ = static_cast<std::uint32_t>(crc32_z(0, chunk.bytes.data() + PngChunk::typeOffset, 4));
        dataLeft_ = chunk.dataSize();
        if (dataLeft_ == 0) {
            expect(Part::crc, PngChunk::crcSize);
            return;
        }
        part_ = Part::data;
    }

    void endChunk(std::uint32_t storedCrc, std::uint64_t end)
    {
        if (storedCrc != crc_) {
            fail();
            return;
        }
        // The held offset moves on only behind a matching CRC, so a chunk that breaks leaves it at
        // the end of the one before.
        holdUpTo(end);
        part_ = isEnd_ ? Part::behindEnd : Part::header;
        record_.expect(PngChunk::headerSize);
    }

    void expect(Part part, std::size_t size)
    {
        part_ = part;
        record_.expect(size);
    }

    Part part_ = Part::signature;
    Gather record_;
    std::uint64_t dataLeft_ = 0;
    std::uint32_t crc_ = 0;
    bool isEnd_ = false;
    /// Where the chunk that it is in ends.
    std::uint64_t chunkEnd_ = 0;
};

} // namespace

std::unique_ptr<FormatCheck> makePngCheck()
{
    return std::make_unique<PngCheck>();
}

// Gives the offset of the first IDAT chunk's data, whose own CRC is not checked: 41 where that
// chunk begins at 33. None where `head` ends before that chunk's header does.
std::optional<std::uint64_t> pngImageDataStart(ByteView head)
{
    if (!head.matches(0, PngChunk::fileSignature))
        return std::nullopt;
    std::uint64_t at = PngChunk::fileSignature.size();
    while (head.has(at, PngChunk::headerSize)) {
        const PngChunk chunk{head.sub(at)};
        if (!chunk.isValid() || chunk.isEnd())
            return std::nullopt;
        if (chunk.bytes.matches(PngChunk::typeOffset, "IDAT")) {
            // The chunks in front of it hold where their CRCs do.
            PngCheck check;
            check.take(head.sub(0, at));
            return check.heldUpTo() == at ? std::optional(at + PngChunk::headerSize) : std::nullopt;
        }
        at += chunk.size();
    }
    return std::nullopt;
}

} // namespace morvask
