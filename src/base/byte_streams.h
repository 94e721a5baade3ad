#pragma once

#include "base/byte_view.h"
#include "base/text.h"
#include "base/times.h"

#include <system_error>

namespace morvask {

/// Bytes that can be read at any offset, from any number of threads at once.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    virtual std::uint64_t size() const = 0;

    /// Returns the number of bytes delivered, which is short at the end and after an error.
    [[nodiscard]] virtual std::size_t readAt(std::uint64_t offset, MutableBytes buffer) const = 0;

    /// As much of a range as exists. A length from a hostile file cannot allocate more than the file holds.
    Bytes readUpTo(std::uint64_t offset, std::uint64_t length) const
    {
        Bytes bytes(offset < size() ? std::min(length, size() - offset) : 0);
        bytes.resize(readAt(offset, bytes));
        return bytes;
    }
};

/// A file being written. What is never written stays a hole.
class FileSink {
public:
    virtual ~FileSink() = default;

    [[nodiscard]] virtual std::error_code write(std::uint64_t offset, ByteView bytes) = 0;

    /// Gives the file its final length and its times, and closes it.
    [[nodiscard]] virtual std::error_code finish(std::uint64_t length, const FileTimeStructure& times) = 0;
};

/// How the writing of one file ended.
struct [[nodiscard]] SaveResult {
    enum class Outcome {
        complete,   ///< The file is what was on the disk.
        incomplete, ///< Some of it could not be read, or cannot be trusted.
        stopped,    ///< The user ended the writing early.
        failed,     ///< The host refused; see `error`.
    };

    Outcome outcome = Outcome::complete;
    std::error_code error = {};
    /// Of a file saved whole that may still differ: a few words on what tells against it, such as "its first
    /// bytes are not a JPEG's". Empty where nothing more is known.
    Text doubt = {};

    static SaveResult failure(std::error_code error) { return {Outcome::failed, error}; }
    bool isComplete() const { return outcome == Outcome::complete; }
};

} // namespace morvask
