#pragma once

#include "base/byte_streams.h"
#include "base/sizes.h"

#include <functional>
#include <memory>
#include <optional>

namespace morvask {

/// What a file's own checksums say of its bytes.
enum class ChecksumVerdict {
    unchecked, ///< Its format carries no checksums that are known here, or some of its bytes lie outside
               ///< them.
    holds,     ///< Every check of its format held, and its structure covers it to its last byte.
    fails,     ///< A check failed, or its structure breaks off: at least some of these bytes are not its own.
};

class FormatCheck;

/// What a check may spend on decoding a file.
struct DecoderShare {
    /// Threads on which to decode parts of it side by side, as the blocks of an xz stream, where the machine
    /// has them.
    unsigned threads = 4;
    /// Memory for its decoders, of which xz's dictionary asks the most: 64 MiB at the strongest preset, where
    /// a hostile header could ask for 4 GiB; each further thread needs that and a block, some 36 MiB in a
    /// package. A check that needs more stops, and says so.
    std::uint64_t memory = 192 * MiB;
};

/// Checks the checksums that a file carries over its own bytes, which it is fed in order. The format is
/// told by the file's first bytes, since a name can lie.
class ChecksumVerifier {
public:
    explicit ChecksumVerifier(DecoderShare share = {});
    ChecksumVerifier(ChecksumVerifier&&) noexcept;
    ChecksumVerifier& operator=(ChecksumVerifier&&) noexcept;
    ~ChecksumVerifier();

    /// The next bytes of the file.
    void feed(ByteView bytes);
    /// The next bytes of the file are zeros, as in a hole.
    void feedZeros(std::uint64_t count);
    /// The file ends after the bytes fed. Later calls give the same verdict.
    ChecksumVerdict finish();

    /// A verifier that stands where this one does, to be fed other bytes from here on; none where the check
    /// of its format cannot be copied as it stands.
    std::optional<ChecksumVerifier> copy() const;

    /// Whether the verdict is already known to be `fails`, whatever follows.
    bool hasFailed() const;
    /// Whether no byte that follows can change the verdict any more: the format carries no checksums known
    /// here, or the verdict is in.
    bool isDecided() const { return verdict_.has_value() || (isChosen_ && !check_); }
    /// Every byte in front of this offset lies in a part of the file whose checks have all held.
    std::uint64_t heldUpTo() const;
    std::uint64_t bytesFed() const { return fed_; }
    /// Whether a decoder needed more memory than the share gave it: a check with more may tell what this one
    /// could not.
    bool isShortOfMemory() const;
    /// Where the bytes that broke a decoder lie, where it tells them closely, as xz's does; 0 where none did.
    std::uint64_t failedAt() const;
    /// Where the record that the format puts next begins, ahead of the bytes fed, where it is fixed, as a
    /// PNG's next chunk; and whether `nextRecordStartSize` bytes there may begin it, where the file holds
    /// `left` bytes from there on. A reading whose bytes there cannot fails in front of them, and need not be
    /// read up to there.
    std::optional<std::uint64_t> nextRecordAt() const;
    bool mayBeginNextRecord(ByteView bytes, std::uint64_t left) const;
    static constexpr std::size_t nextRecordStartSize = 8;

private:
    /// Picks the check by the first bytes, once there are enough of them or the file has ended.
    void choose();

    DecoderShare share_;
    std::unique_ptr<FormatCheck> check_;
    bool isChosen_ = false;
    /// The first bytes, kept until they tell the format.
    Bytes start_;
    std::uint64_t fed_ = 0;
    std::optional<ChecksumVerdict> verdict_;
};

/// A file's checksums over all of it: the verdict, and how far they held.
struct ChecksumReport {
    ChecksumVerdict verdict = ChecksumVerdict::unchecked;
    std::uint64_t heldUpTo = 0;
    /// As `ChecksumVerifier::isShortOfMemory`.
    bool isShortOfMemory = false;
    /// As `ChecksumVerifier::failedAt`.
    std::uint64_t failedAt = 0;
};

/// Reads up to `buffer.size()` bytes at an offset, and returns how many it read: fewer only after an error.
using ReadFileAt = std::function<std::size_t(std::uint64_t offset, MutableBytes buffer)>;

/// Checks a file of `size` bytes, read in order, and stops reading once the checks have failed. A read that
/// comes short leaves the file unchecked.
[[nodiscard]] ChecksumReport verifyChecksums(std::uint64_t size, const ReadFileAt& read,
                                             DecoderShare share = {});
/// Bytes that `verifyChecksums` reads at first: few, as a reading whose checks fail soon need not read more.
inline constexpr std::size_t firstChecksumRead = 64 * KiB;

/// The same, from where a verifier stands, which has been fed the bytes in front of that; reading
/// `firstRead` bytes at first, and twice as many each time after.
[[nodiscard]] ChecksumReport verifyChecksums(ChecksumVerifier verifier, std::uint64_t size,
                                             const ReadFileAt& read,
                                             std::size_t firstRead = firstChecksumRead);

/// Hands a file on to another sink, and checks its checksums as it is written, holes as zeros.
class ChecksumCheckingSink final : public FileSink {
public:
    explicit ChecksumCheckingSink(FileSink& output)
        : output_(output)
    {
    }

    [[nodiscard]] std::error_code write(std::uint64_t offset, ByteView bytes) override;
    [[nodiscard]] std::error_code finish(std::uint64_t length, const FileTimeStructure& times) override;

    /// Of the file as it was finished; `unchecked` before, and where it was not written in order.
    ChecksumVerdict verdict() const { return verdict_; }
    /// Whether what has been written already fails, so that a reading can be given up early.
    bool hasFailed() const { return inOrder_ && verifier_.hasFailed(); }
    /// Every byte in front of this offset lies in a part of the file whose checks have all held.
    std::uint64_t heldUpTo() const { return inOrder_ ? verifier_.heldUpTo() : 0; }

private:
    FileSink& output_;
    ChecksumVerifier verifier_;
    /// A write behind what was fed cannot be checked as the file streams past.
    bool inOrder_ = true;
    ChecksumVerdict verdict_ = ChecksumVerdict::unchecked;
};

} // namespace morvask
