#pragma once

#include "base/byte_view.h"
#include "base/sizes.h"
#include "filetypes/checksums.h"

#include <memory>
#include <optional>

namespace morvask {

/// Checks one format's checksums over a file's bytes, taken in order.
class FormatCheck {
public:
    virtual ~FormatCheck() = default;

    /// Takes the next bytes. Once the verdict is settled, the rest are only counted.
    void take(ByteView bytes);
    /// The file ends after the bytes taken.
    ChecksumVerdict finish();

    /// A check that stands where this one does, to go on with other bytes than the ones that follow; none
    /// where its state cannot be copied here.
    virtual std::unique_ptr<FormatCheck> copy() const { return nullptr; }

    bool hasFailed() const { return state_ == State::failed; }
    /// Whether the verdict no longer hangs on the bytes that follow.
    bool isSettled() const { return state_ != State::checking; }
    std::uint64_t heldUpTo() const { return heldUpTo_; }
    /// Where a decoder broke: bytes that are not the file's lie in front of it, most often a few bytes in
    /// front, as where xz's or a ZIP member's decoder breaks. 0 where none did. A gzip stream, which is
    /// checked only at its end, often decodes other bytes for long before it breaks, if ever, and tells
    /// nothing.
    std::uint64_t failedAt() const { return failedAt_; }
    /// Whether a decoder stopped for want of more memory than its share.
    bool isShortOfMemory() const { return isShortOfMemory_; }
    /// Where the record that the format puts next begins, ahead of the bytes taken, where it is fixed: as a
    /// PNG's next chunk, behind the data and the CRC of the one that they are in. None where it is not.
    virtual std::optional<std::uint64_t> nextRecordAt() const { return std::nullopt; }
    /// Whether `recordStartSize` bytes at `nextRecordAt` may begin that record, where the file holds `left`
    /// bytes from there on.
    virtual bool mayBeginRecord(ByteView /*bytes*/, std::uint64_t /*left*/) const { return true; }
    static constexpr std::size_t recordStartSize = 8;

protected:
    /// Takes some of `bytes`, at least one unless it settles the verdict, and returns how many.
    virtual std::size_t step(ByteView bytes) = 0;
    /// Whether the file may end after the bytes taken: its last structure is whole.
    virtual bool isWhole() const = 0;
    /// Called once, when the file ends with checks still running: lets a decoder drain what it holds.
    virtual void drain() {}

    /// The offset of the next byte that `step` is given.
    std::uint64_t offset() const { return offset_; }
    void fail() { state_ = State::failed; }
    /// The same, where a decoder broke on the byte at `at`.
    void failAt(std::uint64_t at)
    {
        fail();
        failedAt_ = at;
    }
    /// Some bytes lie outside any check: the verdict can no longer be `holds`, but can still be `fails`.
    void leaveUnchecked() { unchecked_ = true; }
    /// Nothing more can be checked, as behind the end of the structure: the rest of the file is unchecked.
    void stopChecking() { state_ = State::stopped; }
    /// A decoder needs more memory than its share: as `stopChecking`, or for a part of the file,
    /// `leaveUnchecked`, as the caller goes on.
    void lackMemory() { isShortOfMemory_ = true; }
    /// Every byte up to here is covered by checks that held.
    void holdUpTo(std::uint64_t end)
    {
        if (!unchecked_)
            heldUpTo_ = end;
    }

private:
    enum class State { checking, stopped, failed };

    State state_ = State::checking;
    bool unchecked_ = false;
    bool isShortOfMemory_ = false;
    std::uint64_t offset_ = 0;
    std::uint64_t heldUpTo_ = 0;
    std::uint64_t failedAt_ = 0;
};

/// Gathers a record whose bytes may come in several pieces.
class Gather {
public:
    void expect(std::size_t size)
    {
        bytes_.clear();
        size_ = size;
    }
    /// The record turns out longer, as a header with its names.
    void expectMore(std::size_t more) { size_ += more; }
    /// Takes what the record still lacks, and returns how much.
    std::size_t take(ByteView bytes)
    {
        const std::size_t taken = std::min(bytes.size(), size_ - bytes_.size());
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        return taken;
    }
    bool isWhole() const { return bytes_.size() == size_; }
    bool isEmpty() const { return bytes_.empty(); }
    ByteView record() const { return bytes_; }

private:
    Bytes bytes_;
    std::size_t size_ = 0;
};

/// Decoding a file stops being checked once it has made this much more than the file holds: past it, a small
/// hostile file could keep a save busy for hours.
inline std::uint64_t decodingBound(std::uint64_t bytesTaken)
{
    constexpr std::uint64_t base = 256 * MiB;
    constexpr std::uint64_t ratio = 64;
    return base + (ratio * bytesTaken);
}

std::unique_ptr<FormatCheck> makePngCheck();
/// Where a PNG's image data begins, where its head shows it behind chunks whose CRCs hold. Its image data is
/// compressed, and no text chunk stands among it.
std::optional<std::uint64_t> pngImageDataStart(ByteView head);
/// `mayHaveStub`: a program may stand in front of the archive, as in a self-extracting one.
std::unique_ptr<FormatCheck> makeZipCheck(bool mayHaveStub);
std::unique_ptr<FormatCheck> makeGzipCheck();
/// As many of the share's threads as the stream's blocks and the share's memory allow decode side by side.
std::unique_ptr<FormatCheck> makeXzCheck(DecoderShare share);
/// `share`: for its members, as for `makeXzCheck`.
std::unique_ptr<FormatCheck> makeArCheck(DecoderShare share);

} // namespace morvask
