#pragma once

#include "base/byte_view.h"
#include "base/sizes.h"

#include <zlib.h>

#include <array>
#include <memory>

namespace morvask {

/// Inflates a deflate stream into a buffer of its own, and keeps of what comes out only its CRC-32 and its
/// length. A gzip stream's header and trailer are checked as well.
class Inflater {
public:
    enum class Wrapping { none, gzip };
    enum class Progress { needsMore, ended, broken, beyondBound };
    struct Step {
        std::size_t taken = 0;
        Progress progress = Progress::needsMore;
    };

    explicit Inflater(Wrapping wrapping);
    /// Of the same wrapping, with what the other has counted, but none of the stream it may be in the middle
    /// of: the copy is to start its next stream afresh.
    Inflater(const Inflater& other);
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater();

    /// Starts on a new stream.
    void restart();
    /// Takes input until the stream ends or breaks, or until it has made `bound` bytes in all.
    [[nodiscard]] Step take(ByteView input, std::uint64_t bound);

    /// Of the stream since it was started.
    std::uint32_t crc() const { return crc_; }
    std::uint64_t inflatedSize() const { return inflated_; }
    /// Across all streams: what the work bound counts.
    std::uint64_t inflatedInAll() const { return inflatedInAll_; }

private:
    static constexpr std::size_t bufferSize = 64 * KiB;

    Wrapping wrapping_;
    z_stream stream_{};
    bool isReady_ = false;
    std::unique_ptr<std::array<Bytef, bufferSize>> buffer_;
    std::uint32_t crc_ = 0;
    std::uint64_t inflated_ = 0;
    std::uint64_t inflatedInAll_ = 0;
};

} // namespace morvask
