#pragma once

#include "base/byte_streams.h"
#include "base/text.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace morvask {

class ExportFolder;

/// Keeps count of an export, and words what the user has to be told about it.
class ExportReport {
public:
    explicit ExportReport(std::uint64_t totalFiles = 0)
        : totalFiles_(totalFiles)
    {
    }

    /// `name` is asked only for a file that has to be named.
    void addFile(const SaveResult& result, const std::function<Text()>& name);
    /// A file that was counted as saved whole, and has since been found in doubt.
    void nameSavedFile(Text name, Text doubt);
    /// A folder that could not be made and that holds no file to report instead.
    void addFailedFolder(std::error_code error, TextView name);
    void markStopped() { isStopped_ = true; }
    /// Writes the lines of the details into the chosen folder, where the user finds them again after the box
    /// has closed. `folder` is the chosen folder's path, which the summary shows.
    void keepListIn(ExportFolder& output, const std::filesystem::path& folder);

    std::uint64_t filesDone() const { return filesDone_; }
    bool wasStopped() const { return isStopped_; }
    bool hadWriteError() const { return hadWriteError_; }
    bool mustEnd() const { return isStopped_ || isDiskFull_; }
    bool isComplete() const { return !mustEnd() && namedCount() == 0; }

    Text summary() const;
    /// One line for each file that was not saved completely, in the order of their paths.
    Text details() const;
    /// What happened to the first file named, as a sentence, for the box after a single file is saved.
    Text firstVerdict() const;

private:
    /// A file that was not saved completely.
    struct Named {
        Text path;
        /// Empty for a file that was saved at full length.
        std::error_code error;
        Text doubt;
    };

    void addNamed(Named named);
    std::uint64_t namedCount() const { return mayDiffer_ + notWritten_; }
    /// The files of a full disk that were never tried count as not written.
    std::uint64_t unwrittenCount() const;
    Text counts() const;
    Text listSentence() const;
    static Text verdictOf(const Named& named);

    std::uint64_t totalFiles_;
    std::uint64_t filesDone_ = 0;
    std::uint64_t mayDiffer_ = 0;
    std::uint64_t notWritten_ = 0;
    bool isStopped_ = false;
    bool hadWriteError_ = false;
    bool isDiskFull_ = false;
    std::vector<Named> named_;
    std::size_t namedLength_ = 0;
    bool isCut_ = false;
    std::filesystem::path list_;
    std::error_code listError_;
};

/// What every page says when the user's disk is full.
inline constexpr TextView diskFullText = u"Insufficient Disk Space in saving Location";

} // namespace morvask
