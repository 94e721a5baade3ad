#include "platform/os/files.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvask::os {
namespace {

timespec toTimespec(const std::optional<Instant>& time)
{
    if (!time)
        return {.tv_sec = 0, .tv_nsec = UTIME_OMIT};
    return {.tv_sec = time->seconds, .tv_nsec = time->nanoseconds};
}

/// A write past the process's file size limit should fail like any other, not end the program.
void surviveFileSizeLimit()
{
    [[maybe_unused]] static const auto previous = std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

FileIdentity Handle::identity() const
{
    struct stat status{};
    ::fstat(descriptor_, &status);
    return {status.st_dev, status.st_ino};
}

std::error_code Handle::close()
{
    if (descriptor_ >= 0 && ::close(std::exchange(descriptor_, -1)) != 0)
        return lastError();
    return {};
}

std::unique_ptr<InputFile> InputFile::open(const std::filesystem::path& path)
{
    // Without O_NONBLOCK, opening a named pipe would wait for a writer.
    Handle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status{};
    if (!handle || ::fstat(handle.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    return std::make_unique<InputFile>(std::move(handle), static_cast<std::uint64_t>(status.st_size));
}

InputFile::InputFile(Handle handle, std::uint64_t size)
    : handle_(std::move(handle))
    , size_(size)
{
}

std::size_t InputFile::readAt(std::uint64_t offset, MutableBytes buffer) const
{
    std::size_t done = 0;
    while (done < buffer.size() && offset < size_) {
        const ssize_t count =
            ::pread(handle_.get(), buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
        offset += static_cast<std::size_t>(count);
    }
    return done;
}

OutputFile OutputFile::openOrCreate(const std::filesystem::path& path)
{
    Handle handle(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!handle)
        return OutputFile(lastError());
    OutputFile file(std::move(handle));
    file.wasEmpty_ = false;
    return file;
}

OutputFile::OutputFile(Handle handle)
    : handle_(std::move(handle))
{
    surviveFileSizeLimit();
}

OutputFile::OutputFile(std::error_code openError)
    : openError_(openError)
{
}

std::error_code OutputFile::write(std::uint64_t offset, ByteView bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::pwrite(handle_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? lastError() : std::make_error_code(std::errc::io_error);
        bytes = bytes.sub(static_cast<std::size_t>(count));
        offset += static_cast<std::size_t>(count);
        writtenEnd_ = std::max(writtenEnd_, offset);
    }
    return {};
}

std::error_code OutputFile::finish(std::uint64_t length, const FileTimeStructure& times)
{
    const bool hasLength = wasEmpty_ && length == writtenEnd_;
    if (!hasLength && ::ftruncate(handle_.get(), static_cast<off_t>(length)) != 0)
        return lastError();
    // Some file systems refuse times. The bytes are what counts, so that is no failure.
    const std::array accessedAndModified{toTimespec(times.accessed), toTimespec(times.modified)};
    ::futimens(handle_.get(), accessedAndModified.data());
    return handle_.close();
}

bool isDiskFull(std::error_code error)
{
    return error == std::errc::no_space_on_device ||
           error == std::error_code(EDQUOT, std::generic_category());
}

bool nameIsTaken(const std::filesystem::path& path)
{
    std::error_code ignored;
    return exists(symlink_status(path, ignored));
}

} // namespace morvask::os
