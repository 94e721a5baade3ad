#include "platform/os/folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace morvask::os {

Folder::Folder(const std::filesystem::path& path)
    : Folder(AT_FDCWD, path.c_str(), 0)
{
}

Folder::Folder(int base, const char* name, int flags)
    : handle_(::openat(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags))
    , openError_(handle_ ? std::error_code() : lastError())
{
}

std::optional<std::uint64_t> Folder::freeBytes() const
{
    struct statvfs status{};
    // Some network file systems report no size at all.
    if (::fstatvfs(handle_.get(), &status) != 0 || status.f_blocks == 0)
        return std::nullopt;
    return std::uint64_t{status.f_bavail} * status.f_frsize;
}

Folder Folder::parent() const
{
    return {handle_.get(), "..", 0};
}

Folder Folder::openOrCreateFolder(const std::string& name) const
{
    if (::mkdirat(handle_.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        Folder refused;
        refused.openError_ = lastError();
        return refused;
    }
    return {handle_.get(), name.c_str(), O_NOFOLLOW};
}

OutputFile Folder::createFile(const std::string& name) const
{
    Handle file(::openat(handle_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    return file ? OutputFile(std::move(file)) : OutputFile(lastError());
}

std::optional<Folder::Occupant> Folder::occupant(const std::string& name) const
{
    struct stat status{};
    if (::fstatat(handle_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return Occupant{{status.st_dev, status.st_ino}, S_ISREG(status.st_mode)};
}

std::error_code Folder::removeFile(const std::string& name) const
{
    return ::unlinkat(handle_.get(), name.c_str(), 0) == 0 ? std::error_code() : lastError();
}

} // namespace morvask::os
