/*
 * Picks a format's check by a file's first eight bytes and steers the file's bytes through it to
 * one verdict. Bytes go in file order: `feed` gathers the first of them until `choose` can hand
 * them to a check, holes come through `feedZeros`, and `finish` settles what is still open.
 * `verifyChecksums` pulls a file through a verifier by reading it, while `ChecksumCheckingSink`
 * pushes one through as it is written.
 */
#include "filetypes/checksums.h"

#include "filetypes/format_check.h"
#include "filetypes/format_records.h"

#include <algorithm>
#include <array>

namespace morvask {
namespace {

/// As many first bytes as the longest signature below.
constexpr std::size_t startSize = 8;
constexpr std::string_view gzipSignature = "\x1F\x8B\x08";
// Split after the first byte, as the 7 would otherwise be read as part of the hex escape; the
// length is given because the text holds a zero.
constexpr std::string_view xzSignature{"\xFD"
                                       "7zXZ\0",
                                       6};
constexpr std::string_view arSignature = "!<arch>\n";

std::unique_ptr<FormatCheck> checkFor(ByteView start, DecoderShare share)
{
    if (start.matches(0, PngChunk::fileSignature))
        return makePngCheck();
    if (start.matches(0, ZipLocalHeader::signature))
        return makeZipCheck(false);
    if (start.matches(0, gzipSignature))
        return makeGzipCheck();
    if (start.matches(0, xzSignature))
        return makeXzCheck(share);
    if (start.matches(0, arSignature))
        return makeArCheck(share);
    // Tried last, so a file with one of the signatures above is never taken for one with a stub.
    if (beginsAsAStubOfAZip(start))
        return makeZipCheck(true);
    return nullptr;
}

/// Checking a larger file could keep its save busy for minutes, even in the quickest formats.
constexpr std::uint64_t checkedSize = 4 * GiB;

constexpr std::size_t zerosSize = 64 * KiB;
constexpr std::array<std::uint8_t, zerosSize> zeros{};

/// Bytes read at a time by `verifyChecksums`, after the first: twice as many each time, up to the most.
constexpr std::size_t readSize = 1 * MiB;

} // namespace

ChecksumVerifier::ChecksumVerifier(DecoderShare share)
    : share_(share)
{
}

// Defaulted here, where `FormatCheck` is a complete type, as destroying the unique pointer to it
// needs.
ChecksumVerifier::ChecksumVerifier(ChecksumVerifier&&) noexcept = default;
ChecksumVerifier& ChecksumVerifier::operator=(ChecksumVerifier&&) noexcept = default;
ChecksumVerifier::~ChecksumVerifier() = default;

void ChecksumVerifier::feed(ByteView bytes)
{
    if (verdict_)
        return;
    fed_ += bytes.size();
    // Exactly 4 GiB is still checked. The piece that crosses the limit never reaches the check,
    // but a failure found before it stands.
    if (fed_ > checkedSize) {
        verdict_ = hasFailed() ? ChecksumVerdict::fails : ChecksumVerdict::unchecked;
        return;
    }
    if (isChosen_) {
        if (check_)
            check_->take(bytes);
        return;
    }
    // With 5 bytes gathered and 10 coming, 3 fill the start; `choose` hands all 8 to the check,
    // and the other 7 follow below.
    const ByteView more = bytes.sub(0, startSize - start_.size());
    start_.insert(start_.end(), more.begin(), more.end());
    if (start_.size() < startSize)
        return;
    choose();
    if (check_)
        check_->take(bytes.sub(more.size()));
}

void ChecksumVerifier::feedZeros(std::uint64_t count)
{
    while (count > 0 && !verdict_) {
        if (isChosen_ && (!check_ || check_->isSettled())) {
            fed_ += count; // nothing that follows can change the verdict
            return;
        }
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size()));
        feed(ByteView(zeros).sub(0, length));
        count -= length;
    }
}

ChecksumVerdict ChecksumVerifier::finish()
{
    if (verdict_)
        return *verdict_;
    // A file shorter than eight bytes ends before `feed` could choose.
    if (!isChosen_)
        choose();
    verdict_ = check_ ? check_->finish() : ChecksumVerdict::unchecked;
    return *verdict_;
}

std::optional<ChecksumVerifier> ChecksumVerifier::copy() const
{
    ChecksumVerifier copied(share_);
    if (check_) {
        copied.check_ = check_->copy();
        if (!copied.check_)
            return std::nullopt;
    }
    // Copied apart from the check, since a null check means an unknown format only once the choice
    // is made.
    copied.isChosen_ = isChosen_;
    copied.start_ = start_;
    copied.fed_ = fed_;
    copied.verdict_ = verdict_;
    return copied;
}

bool ChecksumVerifier::hasFailed() const
{
    return verdict_ ? *verdict_ == ChecksumVerdict::fails : check_ && check_->hasFailed();
}

std::uint64_t ChecksumVerifier::heldUpTo() const
{
    return check_ ? check_->heldUpTo() : 0;
}

bool ChecksumVerifier::isShortOfMemory() const
{
    return check_ && check_->isShortOfMemory();
}

std::uint64_t ChecksumVerifier::failedAt() const
{
    return check_ ? check_->failedAt() : 0;
}

std::optional<std::uint64_t> ChecksumVerifier::nextRecordAt() const
{
    static_assert(nextRecordStartSize == FormatCheck::recordStartSize);
    return check_ && !verdict_ && !check_->isSettled() ? check_->nextRecordAt() : std::nullopt;
}

bool ChecksumVerifier::mayBeginNextRecord(ByteView bytes, std::uint64_t left) const
{
    return !check_ || check_->mayBeginRecord(bytes, left);
}

void ChecksumVerifier::choose()
{
    isChosen_ = true;
    check_ = checkFor(start_, share_);
    if (check_)
        check_->take(start_);
    start_ = {};
}

ChecksumReport verifyChecksums(std::uint64_t size, const ReadFileAt& read, DecoderShare share)
{
    return verifyChecksums(ChecksumVerifier(share), size, read);
}

ChecksumReport verifyChecksums(ChecksumVerifier verifier, std::uint64_t size, const ReadFileAt& read,
                               std::size_t firstRead)
{
    Bytes buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, readSize)));
    const auto report = [&verifier](ChecksumVerdict verdict) {
        return ChecksumReport{verdict, verifier.heldUpTo(), verifier.isShortOfMemory(), verifier.failedAt()};
    };
    // At least 1, as a size of 0 would double to 0 and the loop would never move on. From 64 KiB,
    // the fifth read reaches 1 MiB.
    std::size_t chunk = std::clamp<std::size_t>(firstRead, 1, readSize);
    for (std::uint64_t offset = verifier.bytesFed(); offset < size; chunk = std::min(chunk * 2, readSize)) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>({size - offset, chunk, buffer.size()}));
        const std::size_t got = read(offset, MutableBytes(buffer).first(wanted));
        verifier.feed(ByteView(buffer).sub(0, got));
        // Asked before the short read is, so that a failure in the bytes that did arrive still
        // counts.
        if (verifier.hasFailed())
            return report(ChecksumVerdict::fails);
        if (verifier.isDecided())
            break;
        if (got < wanted)
            return report(ChecksumVerdict::unchecked);
        offset += got;
    }
    return report(verifier.finish());
}

std::error_code ChecksumCheckingSink::write(std::uint64_t offset, ByteView bytes)
{
    if (offset < verifier_.bytesFed())
        inOrder_ = false;
    if (inOrder_) {
        // A gap is a hole: with 100 bytes fed, a write at 300 feeds 200 zeros first. Once the
        // verdict is in, the count of bytes fed stands still and both calls do nothing.
        verifier_.feedZeros(offset - verifier_.bytesFed());
        verifier_.feed(bytes);
    }
    return output_.write(offset, bytes);
}

std::error_code ChecksumCheckingSink::finish(std::uint64_t length, const FileTimeStructure& times)
{
    // A file cut shorter than what was fed stays `unchecked`, as the verifier has taken bytes that
    // it no longer holds.
    if (inOrder_ && length >= verifier_.bytesFed()) {
        verifier_.feedZeros(length - verifier_.bytesFed());
        verdict_ = verifier_.finish();
    }
    return output_.finish(length, times);
}

} // namespace morvask
