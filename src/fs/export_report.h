#pragma once

#include "base/byte_streams.h"
#include "base/text.h"

#include <functional>

namespace morvask {

/// Keeps count of an export, and words what the user has to be told about it.
class ExportReport {
public:
    explicit ExportReport(std::uint64_t totalFiles = 0)
        : totalFiles_(totalFiles)
    {
    }

    /// `name` is asked only for a file that has to be named.
    void addFile(const SaveResult& result, const std::function<Text()>& name);
    /// A folder that could not be made and that holds no file to report instead.
    void addFailedFolder(std::error_code error, TextView name);
    void markStopped() { isStopped_ = true; }

    std::uint64_t filesDone() const { return filesDone_; }
    bool wasStopped() const { return isStopped_; }
    bool hadWriteError() const { return hadWriteError_; }
    bool mustEnd() const { return isStopped_ || isDiskFull_; }
    bool isComplete() const { return !mustEnd() && failures_ == 0; }

    Text summary() const;
    /// One line for each file that was not saved completely.
    const Text& details() const { return details_; }

private:
    void addFailure(std::error_code error, const std::function<Text()>& name);

    std::uint64_t totalFiles_;
    std::uint64_t filesDone_ = 0;
    std::uint64_t failures_ = 0;
    bool isStopped_ = false;
    bool hadWriteError_ = false;
    bool isDiskFull_ = false;
    Text details_;
};

/// What every page says when the user's disk is full.
inline constexpr TextView diskFullText = u"Insufficient Disk Space in saving Location";

} // namespace morvask
