#pragma once

#include "platform/os/files.h"

#include <optional>
#include <string>

namespace morvask::os {

/// An open folder on a real disk. Every `name` is one path component, and no link is followed.
class Folder {
public:
    /// The longest name, in bytes, that the host's file systems take.
    static constexpr std::size_t longestName = 255;

    /// What stands under a name already.
    struct Occupant {
        FileIdentity identity;
        bool isRegularFile = false;
    };

    explicit Folder(const std::filesystem::path& path);

    std::error_code openError() const { return openError_; }
    FileIdentity identity() const { return handle_.identity(); }
    [[nodiscard]] std::optional<std::uint64_t> freeBytes() const;

    [[nodiscard]] Folder parent() const;
    [[nodiscard]] Folder openOrCreateFolder(const std::string& name) const;
    /// Fails with `file_exists` when anything has that name.
    [[nodiscard]] OutputFile createFile(const std::string& name) const;
    [[nodiscard]] std::optional<Occupant> occupant(const std::string& name) const;
    [[nodiscard]] std::error_code removeFile(const std::string& name) const;

private:
    Folder() = default;
    Folder(int base, const char* name, int flags);

    Handle handle_;
    std::error_code openError_;
};

} // namespace morvask::os
