#include "filetypes/format_check.h"

#include <optional>

namespace morvask {
namespace {

/// The header in front of each member of an `ar` archive, in text.
struct ArMemberHeader {
    static constexpr std::size_t size = 60;
    static constexpr std::string_view endMark = "`\n";

    ByteView bytes;

    bool isValid() const { return bytes.matches(58, endMark); }
    std::string_view name() const { return bytes.sub(0, 16).chars(); }
    /// In decimal, padded with spaces.
    std::optional<std::uint64_t> dataSize() const
    {
        constexpr std::uint64_t base = 10;
        const std::string_view field = bytes.sub(48, 10).chars();
        const std::string_view digits = field.substr(0, field.find(' '));
        if (digits.empty() || field.find_first_not_of(' ', digits.size()) != std::string_view::npos)
            return std::nullopt;
        std::uint64_t value = 0;
        for (const char digit : digits) {
            if (digit < '0' || digit > '9')
                return std::nullopt;
            value = (value * base) + static_cast<std::uint64_t>(digit - '0');
        }
        return value;
    }
};

constexpr std::string_view arSignature = "!<arch>\n";
/// Members start on even offsets, behind a newline where one is odd.
constexpr std::uint8_t paddingByte = '\n';
/// Enough of a member's data to tell whether it is compressed, and how.
constexpr std::size_t memberStartSize = 6;
constexpr std::string_view gzipStart = "\x1F\x8B";
constexpr std::string_view xzStart = "\xFD"
                                     "7zXZ";
/// A Debian package's first member says which version of the format it is, in a line of text.
constexpr std::string_view versionMember = "debian-binary ";
constexpr std::size_t longestVersion = 16;
constexpr std::string_view versionStart = "2.";

/// Checks the member headers of an `ar` archive, such as a Debian package, and each member compressed with
/// gzip or xz by that format's own check.
class ArCheck final : public FormatCheck {
public:
    explicit ArCheck(DecoderShare share)
        : share_(share)
    {
        expect(Part::signature, arSignature.size());
    }

protected:
    std::size_t step(ByteView bytes) override
    {
        switch (part_) {
        case Part::memberData: return takeMemberData(bytes);
        case Part::padding:
            if (bytes.u8(0) != paddingByte)
                fail();
            holdUpTo(offset() + 1);
            expect(Part::header, ArMemberHeader::size);
            return 1;
        default: break;
        }
        const std::size_t taken = record_.take(bytes);
        if (record_.isWhole())
            endRecord(offset() + taken);
        return taken;
    }

    bool isWhole() const override { return part_ == Part::header && record_.isEmpty(); }

private:
    enum class Part { signature, header, memberStart, memberData, padding };

    void expect(Part part, std::size_t size)
    {
        part_ = part;
        record_.expect(size);
    }

    /// `end` is the offset behind the record.
    void endRecord(std::uint64_t end)
    {
        const ByteView record = record_.record();
        if (part_ == Part::header)
            startMember(ArMemberHeader{record}, end);
        else if (part_ == Part::memberStart)
            startMemberData(record, end);
        else if (record.matches(0, arSignature))
            expect(Part::header, ArMemberHeader::size);
        else
            fail();
    }

    void startMember(ArMemberHeader header, std::uint64_t end)
    {
        const std::optional<std::uint64_t> size = header.dataSize();
        if (!header.isValid() || !size) {
            fail();
            return;
        }
        memberLeft_ = *size;
        isOdd_ = memberLeft_ % 2 != 0;
        isVersion_ = header.name().starts_with(versionMember);
        if (memberLeft_ == 0) {
            endMember(end);
            return;
        }
        expect(Part::memberStart,
               static_cast<std::size_t>(std::min<std::uint64_t>(memberLeft_, memberStartSize)));
    }

    void startMemberData(ByteView start, std::uint64_t end)
    {
        memberBegin_ = end - start.size();
        if (start.matches(0, gzipStart))
            member_ = makeGzipCheck();
        else if (start.matches(0, xzStart))
            member_ = makeXzCheck(share_);
        else if (!isVersion_ || memberLeft_ > longestVersion || !start.matches(0, versionStart))
            leaveUnchecked(); // a member in another compression, or none, carries no check known here
        memberLeft_ -= start.size();
        feedMember(start);
        part_ = Part::memberData;
        if (memberLeft_ == 0)
            endMember(end);
    }

    std::size_t takeMemberData(ByteView bytes)
    {
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), memberLeft_));
        feedMember(bytes.sub(0, taken));
        memberLeft_ -= taken;
        if (member_ && member_->hasFailed())
            failWithMember();
        else if (memberLeft_ == 0)
            endMember(offset() + taken);
        return taken;
    }

    /// Fails where the member's check failed, at the place in the archive where its decoder broke, if it
    /// tells.
    void failWithMember()
    {
        if (member_->failedAt() != 0)
            failAt(memberBegin_ + member_->failedAt());
        else
            fail();
    }

    void feedMember(ByteView bytes)
    {
        if (member_)
            member_->take(bytes);
    }

    void endMember(std::uint64_t end)
    {
        if (member_) {
            const ChecksumVerdict verdict = member_->finish();
            if (member_->isShortOfMemory())
                lackMemory();
            if (verdict == ChecksumVerdict::fails)
                failWithMember();
            member_.reset();
            if (hasFailed())
                return;
            if (verdict == ChecksumVerdict::unchecked)
                leaveUnchecked();
        }
        if (isOdd_) {
            part_ = Part::padding;
            return;
        }
        holdUpTo(end);
        expect(Part::header, ArMemberHeader::size);
    }

    Part part_ = Part::signature;
    DecoderShare share_;
    Gather record_;
    std::uint64_t memberLeft_ = 0;
    std::uint64_t memberBegin_ = 0;
    bool isOdd_ = false;
    bool isVersion_ = false;
    std::unique_ptr<FormatCheck> member_;
};

} // namespace

std::unique_ptr<FormatCheck> makeArCheck(DecoderShare share)
{
    return std::make_unique<ArCheck>(share);
}

} // namespace morvask
