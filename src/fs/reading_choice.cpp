#include "fs/reading_choice.h"

#include "filetypes/text_bytes.h"
#include "filetypes/type_fit.h"

#include <bit>
#include <numeric>

namespace morvask {
namespace {

using Span = OverwriteCheck::Span;

/// However a volume lies, no file costs more readings than this, nor more reads of all of its bytes, and of
/// this many bytes besides, which small files may spend on many readings.
constexpr unsigned mostReadings = 64;
constexpr std::uint64_t mostReadsOfIt = 8;
constexpr std::uint64_t bytesBesides = 256 * MiB;
/// Of the deleted files in the way behind the part of a file whose checks held, so many of the nearest are
/// tried.
constexpr std::size_t nearestTried = 4;

/// Checks readings of one file, as long as the bound of work allows.
class ReadingCheck {
public:
    ReadingCheck(std::uint64_t size, Progress& progress, unsigned decoderThreads)
        : size_(size)
        , progress_(progress)
        , decoderThreads_(decoderThreads)
        , bytesLeft_(cappedProduct(size, mostReadsOfIt) + bytesBesides)
    {
    }

    /// None once the bound is spent, or the user stopped.
    std::optional<ChecksumReport> check(const Extents& extents)
    {
        if (readingsLeft_ == 0)
            return std::nullopt;
        --readingsLeft_;
        bool isCut = false;
        const auto read = [&](std::uint64_t offset, MutableBytes buffer) -> std::size_t {
            if (progress_.stopRequested() || buffer.size() > bytesLeft_) {
                isCut = true;
                return 0;
            }
            bytesLeft_ -= buffer.size();
            // Bytes that the image lacks read as zeros here, as when the file is saved.
            std::ignore = extents.readAt(offset, buffer);
            return buffer.size();
        };
        const ChecksumReport report = verifyChecksums(size_, read, decoderThreads_);
        return isCut ? std::nullopt : std::optional(report);
    }

private:
    std::uint64_t size_;
    Progress& progress_;
    unsigned decoderThreads_;
    std::uint64_t bytesLeft_;
    unsigned readingsLeft_ = mostReadings;
};

/// How much of the file a path holds in front of a place on the volume.
std::uint64_t fileOffsetAt(std::span<const Span> path, std::uint64_t place)
{
    std::uint64_t offset = 0;
    for (const Span& span : path) {
        if (span.begin >= place)
            break;
        offset += std::min(span.end, place) - span.begin;
    }
    return offset;
}

/// The path around the space in use and around the deleted files in the way that are marked as gone around.
std::vector<Span> pathGoingAround(const GuessedPlace& place, std::span<const Span> inTheWay,
                                  const std::vector<bool>& goneAround)
{
    std::vector<Span> around;
    for (std::size_t index = 0; index < inTheWay.size(); ++index) {
        if (goneAround[index])
            around.push_back(inTheWay[index]);
    }
    return place.check.pathAround(place.begin, place.length, around);
}

/// The deleted files in the way whose place a path reaches at or behind the part of the file whose checks
/// held, nearest first, as many as are tried.
std::vector<std::size_t> nearestAhead(std::span<const Span> inTheWay, std::span<const Span> path,
                                      std::uint64_t heldUpTo)
{
    std::vector<std::size_t> ahead;
    for (std::size_t index = 0; index < inTheWay.size() && ahead.size() < nearestTried; ++index) {
        if (inTheWay[index].begin >= path.back().end)
            break;
        if (fileOffsetAt(path, inTheWay[index].begin) >= heldUpTo)
            ahead.push_back(index);
    }
    return ahead;
}

/// Goes along a file from its reading around the space in use alone. A writer went either around or through
/// each deleted file in its way, as it was deleted after or before; the first piece whose check fails lies
/// behind a choice that was wrong, and may cover several. `best` is the reading whose checks held furthest.
void goAlongTheFile(const GuessedPlace& place, ReadingCheck& checks, ChosenReading& best)
{
    const std::vector<Span> inTheWay = place.check.deletedInTheWay(place.tenure, place.begin, place.length);
    std::vector<bool> goneAround(inTheWay.size());
    // Takes a reading that holds, or holds further than the best so far.
    const auto isFurther = [&](Extents extents) {
        const std::optional<ChecksumReport> report = checks.check(extents);
        if (!report || (report->verdict != ChecksumVerdict::holds && report->heldUpTo <= best.heldUpTo))
            return false;
        best = {std::move(extents), report->verdict, report->heldUpTo};
        return true;
    };
    isFurther(place.extentsAlong(pathGoingAround(place, inTheWay, goneAround)));
    for (bool hasMoved = true; hasMoved && best.verdict != ChecksumVerdict::holds;) {
        hasMoved = false;
        const std::vector<std::size_t> ahead =
            nearestAhead(inTheWay, pathGoingAround(place, inTheWay, goneAround), best.heldUpTo);
        // Each choice of the nearest ones that differs from the one made, fewest changes first.
        std::vector<unsigned> changes((std::size_t{1} << ahead.size()) - 1);
        std::iota(changes.begin(), changes.end(), 1U);
        std::ranges::sort(changes, {},
                          [](unsigned change) { return std::pair(std::popcount(change), change); });
        for (const unsigned change : changes) {
            const auto flip = [&] {
                for (std::size_t bit = 0; bit < ahead.size(); ++bit) {
                    if ((change >> bit & 1U) != 0)
                        goneAround[ahead[bit]] = !goneAround[ahead[bit]];
                }
            };
            flip();
            hasMoved = isFurther(place.extentsAlong(pathGoingAround(place, inTheWay, goneAround)));
            if (hasMoved)
                break;
            flip();
        }
    }
}

/// Of the readings of a file of text, likeliest first, the first that is text throughout, where its first
/// bytes are text of a byte a character: a reading that holds a block that no such text holds is not all
/// its own. 0 where none is, or where the file is no such text.
std::size_t firstReadingAsText(std::uint64_t size, std::span<const Extents> readings, Progress& progress)
{
    // Text is read through to its end, so a file larger than this is left to the likeliest reading.
    constexpr std::uint64_t largestText = 64 * MiB;
    constexpr std::size_t chunk = 64 * KiB;
    if (size > largestText || readings.size() < 2)
        return 0;
    Bytes buffer(chunk);
    const auto isTextThroughout = [&](const Extents& reading) {
        ByteTextWatch watch;
        for (std::uint64_t offset = 0; offset < size && !watch.hasForeignBlock(); offset += chunk) {
            const MutableBytes bytes =
                MutableBytes(buffer).first(std::min<std::uint64_t>(chunk, size - offset));
            std::ignore = reading.readAt(offset, bytes);
            // Text of more bytes a character holds zeros throughout, and is left to the likeliest reading.
            if (progress.stopRequested() ||
                (offset == 0 && !isByteText(ByteView(bytes).sub(0, typeHeadSize))))
                return false;
            watch.feed(offset, bytes);
        }
        return !watch.hasForeignBlock();
    };
    const auto text = std::ranges::find_if(readings, isTextThroughout);
    return text == readings.end() ? 0 : static_cast<std::size_t>(text - readings.begin());
}

} // namespace

ChosenReading chooseReading(FileReadings file, Progress& progress, unsigned decoderThreads)
{
    std::vector<Extents>& readings = file.readings;
    if (file.isOnlyText) {
        const auto text = static_cast<std::ptrdiff_t>(firstReadingAsText(file.size, readings, progress));
        std::rotate(readings.begin(), readings.begin() + text, readings.begin() + text + 1);
    }
    ReadingCheck checks(file.size, progress, decoderThreads);
    // The file's first bytes tell its format, and they lie in the same cluster whichever way it is read: a
    // reading whose checks cannot be made tells nothing that another one would.
    const std::optional<ChecksumReport> likeliest = checks.check(readings.front());
    if (!likeliest || likeliest->verdict != ChecksumVerdict::fails)
        return {std::move(readings.front()), likeliest ? likeliest->verdict : ChecksumVerdict::unchecked};
    ChosenReading best{std::move(readings.front()), ChecksumVerdict::fails, likeliest->heldUpTo};
    for (std::size_t other = 1; other < readings.size(); ++other) {
        const std::optional<ChecksumReport> report = checks.check(readings[other]);
        if (report && (report->verdict == ChecksumVerdict::holds || report->heldUpTo > best.heldUpTo))
            best = {std::move(readings[other]), report->verdict, report->heldUpTo};
        if (best.verdict == ChecksumVerdict::holds)
            return best;
    }
    goAlongTheFile(file.place, checks, best);
    return best;
}

} // namespace morvask
