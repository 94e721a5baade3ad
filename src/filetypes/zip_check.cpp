#include "filetypes/format_check.h"
#include "filetypes/inflater.h"
#include "filetypes/zip_records.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace morvask {
namespace {

/// An archive with more members is not checked: the central directory is held against what each member's
/// own header and data showed, which are kept for it.
constexpr std::size_t memberBound = std::size_t{1} << 20;
/// A program in front of an archive, as in a self-extracting one, is looked through this far for the first
/// member.
constexpr std::uint64_t stubBound = 4 * MiB;
constexpr std::uint16_t largestEntryCount = UINT16_MAX;

/// What a member's local header and data showed, for the central directory to agree with.
struct SeenMember {
    std::uint64_t offset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    /// Of the member's name, which no checksum covers but which both headers hold.
    std::uint32_t nameCrc = 0;
    bool isListed = false;
};

std::uint32_t crcOf(ByteView bytes)
{
    return static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
}

/// What the end records say of the central directory.
struct DirectoryTotals {
    std::uint64_t entriesOnDisk = 0;
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint32_t disk = 0;
    std::uint32_t directoryDisk = 0;
};

/// Checks each member of a ZIP archive in turn, by its CRC-32 and sizes over its inflated bytes, then that
/// the central directory lists just those members, and that the end record ends the file.
class ZipCheck final : public FormatCheck {
public:
    explicit ZipCheck(bool mayHaveStub)
        : mayHaveStub_(mayHaveStub)
    {
        if (mayHaveStub)
            part_ = Part::stub;
        else
            expect(Part::signature, zip::signatureSize);
    }

    std::unique_ptr<FormatCheck> copy() const override
    {
        // Only the counts of the inflater are copied, so not in the middle of a member's deflated data.
        return part_ == Part::deflatedData ? nullptr : std::make_unique<ZipCheck>(*this);
    }

protected:
    std::size_t step(ByteView bytes) override
    {
        switch (part_) {
        case Part::stub: return findFirstMember(bytes);
        case Part::storedData: return takeStored(bytes);
        case Part::deflatedData: return takeDeflated(bytes);
        case Part::skipped: return skip(bytes);
        case Part::behindEnd:
            // The end record's comment ends the archive, and no writer leaves bytes behind it: none of a
            // Debian machine's 438 archives, packages and documents of this kind holds one. Behind an archive
            // that ends in front of its file's end lie another file's bytes, as where a smaller archive took
            // the first cluster of a larger one.
            fail();
            return 0;
        default: break;
        }
        const std::size_t taken = record_.take(bytes);
        if (record_.isWhole())
            endRecord(offset() + taken);
        return taken;
    }

    bool isWhole() const override { return part_ == Part::behindEnd; }

    void drain() override
    {
        if (mayHaveStub_ && members_.empty())
            stopChecking(); // a program that holds no archive, or one cut off before its first member
    }

private:
    enum class Part {
        stub,
        signature,
        localHeader,
        storedData,
        deflatedData,
        descriptor,
        centralHeader,
        digitalSignature,
        zip64End,
        zip64Locator,
        signingBlockSize,
        signingBlockEnd,
        endRecord,
        skipped,
        behindEnd,
    };
    /// Where a skip leads.
    enum class AfterSkip { nextRecord, signingBlockEnd, endOfArchive };

    /// Bytes in front of a member that turn out not to be one are no worse than an unknown start, until a
    /// member of the archive has held. `at`, where a member's decoder broke on the byte there: it had taken
    /// only its own bytes up to the member's, and in front of `at` there are others; 0 where none did.
    void breaks(std::uint64_t at = 0)
    {
        if (mayHaveStub_ && members_.empty())
            stopChecking();
        else
            failAt(at);
    }

    void expect(Part part, std::size_t size)
    {
        part_ = part;
        record_.expect(size);
    }

    /// Turns to the rest of a record whose first bytes are in.
    void expectMore(Part part, std::size_t more)
    {
        part_ = part;
        record_.expectMore(more);
    }

    void skipThen(std::uint64_t length, AfterSkip after)
    {
        skipLeft_ = length;
        afterSkip_ = after;
        part_ = Part::skipped;
        if (length == 0)
            endSkip();
    }

    std::size_t skip(ByteView bytes)
    {
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), skipLeft_));
        skipLeft_ -= taken;
        if (skipLeft_ == 0)
            endSkip();
        return taken;
    }

    void endSkip()
    {
        if (afterSkip_ == AfterSkip::endOfArchive)
            part_ = Part::behindEnd;
        else if (afterSkip_ == AfterSkip::signingBlockEnd)
            expect(Part::signingBlockEnd, zip::signingBlockTailSize);
        else
            expect(Part::signature, zip::signatureSize);
    }

    std::size_t findFirstMember(ByteView bytes)
    {
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            stubTail_ = (stubTail_ << 8U) | bytes.u8(at);
            if (stubTail_ == localSignatureValue) {
                stubSize_ = offset() + at + 1 - zip::signatureSize;
                record_.expect(zip::signatureSize);
                std::ignore = record_.take(ByteView::of(zip::localSignature));
                startRecord(offset() + at + 1);
                return at + 1;
            }
            if (offset() + at >= stubBound) {
                stopChecking();
                return at;
            }
        }
        return bytes.size();
    }

    void endRecord(std::uint64_t end)
    {
        const ByteView record = record_.record();
        switch (part_) {
        case Part::signature: startRecord(end); return;
        case Part::localHeader:
            if (needsVariablePart(zip::LocalHeader::fixedSize, zip::LocalHeader{record}.variableSize()))
                return;
            startMember(zip::LocalHeader{record});
            return;
        case Part::descriptor: endDescriptor(record, end); return;
        case Part::centralHeader:
            if (needsVariablePart(zip::CentralHeader::fixedSize, zip::CentralHeader{record}.variableSize()))
                return;
            checkListing(zip::CentralHeader{record});
            expect(Part::signature, zip::signatureSize);
            return;
        case Part::digitalSignature:
            if (needsVariablePart(zip::signatureSize + 2, record.le16(zip::signatureSize)))
                return;
            expect(Part::signature, zip::signatureSize);
            return;
        case Part::zip64End: readZip64End(zip::Zip64EndRecord{record}); return;
        case Part::zip64Locator: checkLocator(zip::Zip64Locator{record}); return;
        case Part::endRecord: checkEnd(zip::EndRecord{record}); return;
        case Part::signingBlockSize: skipSigningBlock(record.le64(0)); return;
        case Part::signingBlockEnd: checkSigningBlockEnd(record); return;
        default: break;
        }
    }

    /// Whether a record with names or a comment behind its fixed part still lacks them.
    bool needsVariablePart(std::size_t fixedSize, std::uint64_t variableSize)
    {
        if (record_.record().size() > fixedSize || variableSize == 0)
            return false;
        record_.expectMore(variableSize);
        return true;
    }

    void startRecord(std::uint64_t end)
    {
        const std::uint64_t start = end - zip::signatureSize;
        const ByteView signature = record_.record();
        if (signature.matches(0, zip::localSignature) && !directoryStart_) {
            memberStart_ = start;
            expectMore(Part::localHeader, zip::LocalHeader::fixedSize - zip::signatureSize);
            return;
        }
        if (signature.matches(0, zip::centralSignature) && !directoryEnd_) {
            directoryStart_ = directoryStart_.value_or(start);
            expectMore(Part::centralHeader, zip::CentralHeader::fixedSize - zip::signatureSize);
            return;
        }
        if (signature.matches(0, zip::digitalSignature) && directoryStart_ && !directoryEnd_) {
            expectMore(Part::digitalSignature, 2);
            return;
        }
        if (signature.matches(0, zip::zip64EndSignature) && !directoryEnd_) {
            endDirectory(start);
            zip64EndStart_ = start;
            expectMore(Part::zip64End, zip::Zip64EndRecord::fixedSize - zip::signatureSize);
            return;
        }
        if (signature.matches(0, zip::zip64LocatorSignature) && zip64End_) {
            expectMore(Part::zip64Locator, zip::Zip64Locator::size - zip::signatureSize);
            return;
        }
        if (signature.matches(0, zip::endSignature)) {
            if (!directoryEnd_)
                endDirectory(start);
            expectMore(Part::endRecord, zip::EndRecord::fixedSize - zip::signatureSize);
            return;
        }
        if (!mayHaveStub_ && !members_.empty() && !directoryStart_) {
            // An Android package keeps its signatures in a block of its own, in front of the central
            // directory.
            expectMore(Part::signingBlockSize, zip::signingBlockSizeField - zip::signatureSize);
            return;
        }
        // A program may hold an archive among its own bytes, which go on behind it.
        if (mayHaveStub_) {
            stopChecking();
            return;
        }
        breaks();
    }

    void endDirectory(std::uint64_t start)
    {
        directoryEnd_ = start;
        directoryStart_ = directoryStart_.value_or(start);
    }

    void startMember(zip::LocalHeader header)
    {
        if (members_.size() >= memberBound) {
            stopChecking();
            return;
        }
        zip::Zip64Fields zip64(header.extra());
        const std::optional<std::uint64_t> size = zip64.take(header.size());
        const std::optional<std::uint64_t> compressedSize = zip64.take(header.compressedSize());
        hasDescriptor_ = (header.flags() & zip::flag::hasDescriptor) != 0;
        hasZip64Sizes_ = zip64.isPresent();
        if (!hasDescriptor_ && (!size || !compressedSize)) {
            breaks();
            return;
        }
        member_ = {memberStart_, compressedSize.value_or(0), size.value_or(0), header.crc(),
                   crcOf(header.name())};

        const bool isDeflated = header.method() == zip::method::deflated;
        const bool canBeRead = (header.flags() & zip::flag::encrypted) == 0 &&
                               (isDeflated || header.method() == zip::method::stored);
        // Without a decoder, or with stored bytes, nothing shows where a member ends whose sizes follow it.
        if (hasDescriptor_ && !(canBeRead && isDeflated)) {
            stopChecking();
            return;
        }
        if (!canBeRead) {
            leaveUnchecked();
            members_.push_back(member_);
            skipThen(member_.compressedSize, AfterSkip::nextRecord);
            return;
        }
        dataLeft_ = member_.compressedSize;
        if (isDeflated) {
            startDeflated();
            return;
        }
        if (member_.size != member_.compressedSize) {
            breaks();
            return;
        }
        crc_ = 0;
        part_ = Part::storedData;
        if (dataLeft_ == 0)
            endData(memberStart_ + zip::LocalHeader::fixedSize + header.variableSize());
    }

    void startDeflated()
    {
        inflater_.restart();
        consumed_ = 0;
        part_ = Part::deflatedData;
    }

    std::size_t takeStored(ByteView bytes)
    {
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), dataLeft_));
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, bytes.data(), taken));
        dataLeft_ -= taken;
        if (dataLeft_ == 0)
            endData(offset() + taken);
        return taken;
    }

    std::size_t takeDeflated(ByteView bytes)
    {
        const ByteView input = hasDescriptor_ ? bytes : bytes.sub(0, dataLeft_);
        if (input.empty()) {
            breaks(); // the deflate stream runs past the member's size
            return 0;
        }
        const Inflater::Step step = inflater_.take(input, decodingBound(offset() + bytes.size()));
        consumed_ += step.taken;
        if (!hasDescriptor_)
            dataLeft_ -= step.taken;
        switch (step.progress) {
        case Inflater::Progress::needsMore: break;
        case Inflater::Progress::ended:
            if (!hasDescriptor_ && dataLeft_ != 0)
                breaks(offset() + step.taken);
            else
                endInflated(offset() + step.taken);
            break;
        case Inflater::Progress::broken: breaks(offset() + step.taken); break;
        case Inflater::Progress::beyondBound: stopChecking(); break;
        }
        return step.taken;
    }

    void endInflated(std::uint64_t end)
    {
        crc_ = inflater_.crc();
        if (hasDescriptor_) {
            member_.compressedSize = consumed_;
            member_.size = inflater_.inflatedSize();
        } else if (inflater_.inflatedSize() != member_.size) {
            breaks();
            return;
        }
        endData(end);
    }

    /// The member's data ends at `end`, and `crc_` is its CRC.
    void endData(std::uint64_t end)
    {
        if (hasDescriptor_) {
            expect(Part::descriptor, zip::signatureSize);
            return;
        }
        if (crc_ != member_.crc) {
            breaks();
            return;
        }
        endMember(end);
    }

    void endDescriptor(ByteView record, std::uint64_t end)
    {
        // The CRC, then the compressed size and the size, each of 8 bytes where the local header has ZIP64
        // sizes.
        const std::size_t sizeWidth = hasZip64Sizes_ ? sizeof(std::uint64_t) : sizeof(std::uint32_t);
        const std::size_t fieldsSize = sizeof(std::uint32_t) + sizeWidth + sizeWidth;
        if (record.size() == zip::signatureSize) {
            // The descriptor's signature may be left out; a CRC that equals it reads as the signature.
            const bool hasSignature = record.matches(0, zip::descriptorSignature) && crc_ != record.le32(0);
            record_.expectMore(fieldsSize - (hasSignature ? 0 : zip::signatureSize));
            return;
        }
        const std::size_t crcAt = record.size() - fieldsSize;
        const std::size_t compressedSizeAt = crcAt + sizeof(std::uint32_t);
        const auto sizeAt = [&](std::size_t field) {
            return sizeWidth == sizeof(std::uint64_t) ? record.le64(field) : record.le32(field);
        };
        if (record.le32(crcAt) != crc_ || sizeAt(compressedSizeAt) != member_.compressedSize ||
            sizeAt(compressedSizeAt + sizeWidth) != member_.size) {
            breaks();
            return;
        }
        member_.crc = crc_;
        endMember(end);
    }

    void endMember(std::uint64_t end)
    {
        members_.push_back(member_);
        holdUpTo(end);
        expect(Part::signature, zip::signatureSize);
    }

    /// A central directory entry must name a member that was seen, once, with its CRC and sizes.
    void checkListing(zip::CentralHeader header)
    {
        zip::Zip64Fields zip64(header.extra());
        const std::optional<std::uint64_t> size = zip64.take(header.size());
        const std::optional<std::uint64_t> compressedSize = zip64.take(header.compressedSize());
        const std::optional<std::uint64_t> offset = zip64.take(header.localOffset());
        SeenMember* member = offset ? memberAt(*offset) : nullptr;
        if (member == nullptr || member->isListed || member->crc != header.crc() ||
            member->compressedSize != compressedSize || member->size != size ||
            member->nameCrc != crcOf(header.name())) {
            breaks();
            return;
        }
        member->isListed = true;
        ++listed_;
    }

    /// The offsets count from the archive's first byte, which a stub moves, or from the file's, where the
    /// tool that put the stub in front moved them too.
    SeenMember* memberAt(std::uint64_t offset)
    {
        if (!offsetBase_) {
            for (const std::uint64_t base : {std::uint64_t{0}, stubSize_}) {
                if (findMember(base + offset) != nullptr) {
                    offsetBase_ = base;
                    break;
                }
            }
        }
        return offsetBase_ ? findMember(*offsetBase_ + offset) : nullptr;
    }

    SeenMember* findMember(std::uint64_t fileOffset)
    {
        const auto found = std::ranges::lower_bound(members_, fileOffset, {}, &SeenMember::offset);
        return found != members_.end() && found->offset == fileOffset ? &*found : nullptr;
    }

    /// The signing block's size counts what follows its size field, which ends with the size again and a
    /// magic.
    void skipSigningBlock(std::uint64_t size)
    {
        if (size < zip::signingBlockTailSize) {
            breaks();
            return;
        }
        signingBlockSize_ = size;
        // Its signatures are not checked here, so its bytes are not proven.
        leaveUnchecked();
        skipThen(size - zip::signingBlockTailSize, AfterSkip::signingBlockEnd);
    }

    void checkSigningBlockEnd(ByteView tail)
    {
        if (tail.le64(0) != signingBlockSize_ ||
            !tail.matches(sizeof(std::uint64_t), zip::signingBlockMagic)) {
            breaks();
            return;
        }
        expect(Part::signature, zip::signatureSize);
    }

    void readZip64End(zip::Zip64EndRecord record)
    {
        if (record.recordSize() < zip::Zip64EndRecord::fixedSize) {
            breaks();
            return;
        }
        zip64End_ = {record.entriesOnDisk(),   record.entries(), record.directorySize(),
                     record.directoryOffset(), record.disk(),    record.directoryDisk()};
        skipThen(record.recordSize() - zip::Zip64EndRecord::fixedSize, AfterSkip::nextRecord);
    }

    void checkLocator(zip::Zip64Locator locator)
    {
        if (locator.endRecordOffset() + offsetBase_.value_or(stubSize_) != zip64EndStart_) {
            breaks();
            return;
        }
        expect(Part::signature, zip::signatureSize);
    }

    void checkEnd(zip::EndRecord record)
    {
        const DirectoryTotals totals = totalsOf(record);
        if (totals.disk != 0 || totals.directoryDisk != 0) {
            stopChecking(); // one part of an archive split over several files
            return;
        }
        const std::uint64_t base = offsetBase_.value_or(stubSize_);
        // Both are known once the end record is reached.
        const std::uint64_t directoryStart = directoryStart_.value_or(0);
        const std::uint64_t directoryEnd = directoryEnd_.value_or(0);
        if (totals.entries != listed_ || totals.entriesOnDisk != listed_ || listed_ != members_.size() ||
            totals.size != directoryEnd - directoryStart || totals.offset + base != directoryStart) {
            breaks();
            return;
        }
        skipThen(record.commentLength(), AfterSkip::endOfArchive);
    }

    /// The 32-bit end record's totals, with those of the ZIP64 record where a field says it stands there.
    DirectoryTotals totalsOf(zip::EndRecord record) const
    {
        DirectoryTotals totals{record.entriesOnDisk(),   record.entries(), record.directorySize(),
                               record.directoryOffset(), record.disk(),    record.directoryDisk()};
        if (!zip64End_)
            return totals;
        const auto wide = [](std::uint64_t narrow, std::uint64_t limit, std::uint64_t wider) {
            return narrow == limit ? wider : narrow;
        };
        totals.entriesOnDisk = wide(totals.entriesOnDisk, largestEntryCount, zip64End_->entriesOnDisk);
        totals.entries = wide(totals.entries, largestEntryCount, zip64End_->entries);
        totals.size = wide(totals.size, zip::inZip64Field, zip64End_->size);
        totals.offset = wide(totals.offset, zip::inZip64Field, zip64End_->offset);
        totals.disk = static_cast<std::uint32_t>(wide(totals.disk, UINT16_MAX, zip64End_->disk));
        totals.directoryDisk =
            static_cast<std::uint32_t>(wide(totals.directoryDisk, UINT16_MAX, zip64End_->directoryDisk));
        return totals;
    }

    /// The local header's signature as the bytes of a stub run into it.
    static constexpr std::uint32_t localSignatureValue = 0x504B0304;

    bool mayHaveStub_;
    Part part_ = Part::signature;
    Gather record_;

    std::uint32_t stubTail_ = 0;
    std::uint64_t stubSize_ = 0;
    std::optional<std::uint64_t> offsetBase_;

    std::uint64_t memberStart_ = 0;
    SeenMember member_;
    bool hasDescriptor_ = false;
    bool hasZip64Sizes_ = false;
    std::uint64_t dataLeft_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint32_t crc_ = 0;
    Inflater inflater_{Inflater::Wrapping::none};
    std::vector<SeenMember> members_;

    std::optional<std::uint64_t> directoryStart_;
    std::optional<std::uint64_t> directoryEnd_;
    std::uint64_t listed_ = 0;
    std::optional<DirectoryTotals> zip64End_;
    std::uint64_t zip64EndStart_ = 0;

    std::uint64_t signingBlockSize_ = 0;
    std::uint64_t skipLeft_ = 0;
    AfterSkip afterSkip_ = AfterSkip::nextRecord;
};

} // namespace

std::unique_ptr<FormatCheck> makeZipCheck(bool mayHaveStub)
{
    return std::make_unique<ZipCheck>(mayHaveStub);
}

} // namespace morvask
