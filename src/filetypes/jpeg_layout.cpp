#include "filetypes/jpeg_layout.h"

#include "filetypes/format_records.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace morvask {
namespace {

constexpr std::uint8_t markerByte = 0xFF;
constexpr std::uint8_t stuffedZero = 0x00;
constexpr std::uint8_t firstRestart = 0xD0;
constexpr std::uint8_t lastRestart = 0xD7;
constexpr std::uint8_t startOfImage = 0xD8;
constexpr std::uint8_t endOfImage = 0xD9;
/// JPEG-LS frames its lossless pictures with a marker of its own, and stuffs a zero bit, not a byte,
/// behind each 0xFF of their coded data.
constexpr std::uint8_t startOfLosslessFrame = 0xF7;
constexpr std::uint8_t firstMarkerBit = 0x80;
/// The markers of the arithmetic coder's temporary use, and those reserved below the frames', stand
/// alone or nowhere.
constexpr std::uint8_t temporary = 0x01;
constexpr std::uint8_t firstSegment = 0xC0;
constexpr std::uint8_t startOfScan = 0xDA;
constexpr std::uint8_t restartInterval = 0xDD;
constexpr std::uint8_t restartIntervalLength = 4;
/// A scan names from one to four of the frame's components, two bytes each, behind its six bytes of header
/// and the three that end it.
constexpr unsigned mostScanComponents = 4;
constexpr unsigned scanHeaderLength = 6;

/// Coded data that holds a stretch of this much text, of ASCII's printable characters and the ends of lines,
/// is none of a picture's: Huffman codes make no such run.
constexpr std::size_t textRun = 256;

bool isTextByte(std::uint8_t byte)
{
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n' || byte == '\r';
}

/// What may stand between two scans, or behind the last: the tables of the next, the next, a restart
/// interval, the number of lines, a comment or an application's segment, the end of the image, and JPEG-LS's
/// parameters.
bool mayFollowAScan(std::uint8_t marker)
{
    constexpr std::array markers{0xC4, 0xCC, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDF, 0xF8, 0xFE};
    return (marker >= 0xE0 && marker <= 0xEF) || std::ranges::find(markers, marker) != markers.end();
}

/// Reads a picture's markers and coded data in order.
class Layout {
public:
    explicit Layout(ByteView file)
        : file_(file)
    {
    }

    LayoutHeld read()
    {
        at_ = JpegSegment::startOfImage.size();
        while (at_ < file_.size()) {
            if (!(isInScan_ ? readCodedData() : readMarker()))
                return {std::min(at_, scanEnd_), false};
            // Behind the end of the image, a writer may have left other bytes, and a reading that puts the
            // picture's end too early zeros or another file's: only an end at the file's own holds.
            if (isAtEnd_)
                return at_ == file_.size() ? LayoutHeld{at_, true}
                                           : LayoutHeld{std::min(at_, scanEnd_), false};
        }
        return {std::min<std::uint64_t>(scanEnd_, file_.size()), false};
    }

    /// Whether a byte in front of the end of the picture is none that its layout holds there, as against
    /// the file ending too early.
    bool isBroken() const { return isBroken_; }
    /// Whether the marker that ends the picture was read.
    bool hasEnded() const { return isAtEnd_; }

private:
    bool breaks()
    {
        isBroken_ = true;
        return false;
    }

    /// Reads the marker at `at_`, and the segment that it heads; false where no marker may stand there, or
    /// the file ends first.
    bool readMarker()
    {
        // A marker may be padded in front with any number of 0xFF bytes.
        while (file_.has(at_, 2) && file_.u8(at_) == markerByte && file_.u8(at_ + 1) == markerByte)
            ++at_;
        if (!file_.has(at_, 2))
            return false;
        const std::uint8_t marker = file_.u8(at_ + 1);
        if (file_.u8(at_) != markerByte || (hasScanned_ && !mayFollowAScan(marker)))
            return breaks();
        if (marker == endOfImage || marker == temporary) {
            isAtEnd_ = marker == endOfImage;
            at_ += 2;
            return true;
        }
        if (marker < firstSegment || marker == startOfImage ||
            (marker >= firstRestart && marker <= lastRestart))
            return breaks();
        if (!file_.has(at_, JpegSegment::headerSize))
            return false;
        const JpegSegment segment{file_.sub(at_, JpegSegment::headerSize)};
        if (!segment.isValid() || !isOfItsLength(marker, segment.size()))
            return breaks();
        if (!file_.has(at_, segment.size()))
            return false;
        isBitStuffed_ = isBitStuffed_ || marker == startOfLosslessFrame;
        at_ += segment.size();
        if (marker == startOfScan) {
            isInScan_ = true;
            hasScanned_ = true;
            nextRestart_ = firstRestart;
            scanEnd_ = UINT64_MAX;
        }
        return true;
    }

    /// Whether a segment whose length its kind fixes, from the header on, has that length.
    bool isOfItsLength(std::uint8_t marker, std::uint64_t size) const
    {
        constexpr std::uint64_t markerSize = 2;
        if (marker == restartInterval)
            return size == markerSize + restartIntervalLength;
        if (marker != startOfScan)
            return true;
        const unsigned components = file_.u8(at_ + JpegSegment::headerSize);
        return components >= 1 && components <= mostScanComponents &&
               size == markerSize + scanHeaderLength + (std::uint64_t{2} * components);
    }

    /// Reads the coded data of a scan from `at_` up to the marker that ends it; false, at the byte where it
    /// breaks, where a byte of it is none that coded data holds, or the file ends inside a marker.
    bool readCodedData()
    {
        std::size_t textRunLength = 0;
        for (; at_ < file_.size(); ++at_) {
            const std::uint8_t byte = file_.u8(at_);
            textRunLength = isTextByte(byte) ? textRunLength + 1 : 0;
            if (textRunLength == textRun) {
                at_ -= textRun - 1;
                return breaks();
            }
            if (byte != markerByte)
                continue;
            if (!file_.has(at_ + 1, 1))
                return false;
            const std::uint8_t next = file_.u8(at_ + 1);
            if (next == stuffedZero || (isBitStuffed_ && next < firstMarkerBit))
                continue;
            if (next >= firstRestart && next <= lastRestart) {
                if (next != nextRestart_)
                    return breaks();
                nextRestart_ = next == lastRestart ? firstRestart : next + 1;
                ++at_;
                continue;
            }
            // Any other marker ends the scan. Other bytes may make one by chance, so that what follows it
            // holds only once the next scan, or the end, does.
            isInScan_ = false;
            scanEnd_ = at_;
            return true;
        }
        return true;
    }

    ByteView file_;
    std::uint64_t at_ = 0;
    /// Where the last scan ended, while what follows it has yet to hold.
    std::uint64_t scanEnd_ = UINT64_MAX;
    bool isInScan_ = false;
    bool hasScanned_ = false;
    bool isAtEnd_ = false;
    bool isBitStuffed_ = false;
    bool isBroken_ = false;
    std::uint8_t nextRestart_ = firstRestart;
};

} // namespace

bool beginsAsJpeg(ByteView start)
{
    return start.matches(0, JpegSegment::startOfImage) &&
           start.u8(JpegSegment::startOfImage.size()) == markerByte;
}

std::optional<LayoutHeld> jpegLayoutOf(ByteView file)
{
    if (!beginsAsJpeg(file))
        return std::nullopt;
    return Layout(file).read();
}

JpegLayoutSays weighAsJpeg(ByteView file)
{
    Layout layout(file);
    std::ignore = layout.read();
    if (layout.isBroken())
        return JpegLayoutSays::breaks;
    return layout.hasEnded() ? JpegLayoutSays::holds : JpegLayoutSays::endsBeforeItsPicture;
}

bool breaksAsJpeg(ByteView file)
{
    return beginsAsJpeg(file) && weighAsJpeg(file) == JpegLayoutSays::breaks;
}

} // namespace morvask
