#pragma once

#include "base/byte_streams.h"
#include "platform/os/handle.h"

#include <filesystem>
#include <memory>

namespace morvask::os {

/// A file opened for reading only.
class InputFile final : public ByteSource {
public:
    /// Null when the path cannot be opened or names no regular file.
    [[nodiscard]] static std::unique_ptr<InputFile> open(const std::filesystem::path& path);

    InputFile(Handle handle, std::uint64_t size);

    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, MutableBytes buffer) const override;
    FileIdentity identity() const { return handle_.identity(); }

private:
    Handle handle_;
    std::uint64_t size_;
};

/// A file opened for writing, or the reason why it could not be.
class OutputFile final : public FileSink {
public:
    /// Opens a file that the user named, creating it when needed. Its bytes stay as they are.
    [[nodiscard]] static OutputFile openOrCreate(const std::filesystem::path& path);

    explicit OutputFile(Handle handle);
    explicit OutputFile(std::error_code openError);

    std::error_code openError() const { return openError_; }

    std::error_code write(std::uint64_t offset, ByteView bytes) override;
    /// POSIX has no call that sets a creation time, so only the other two are set.
    std::error_code finish(std::uint64_t length, const FileTimeStructure& times) override;

private:
    Handle handle_;
    std::error_code openError_;
    std::uint64_t writtenEnd_ = 0;
    bool wasEmpty_ = true;
};

/// Whether an error means that nothing more fits on the disk.
bool isDiskFull(std::error_code error);

/// Whether anything has this name, be it a link that leads nowhere.
bool nameIsTaken(const std::filesystem::path& path);

} // namespace morvask::os
