#include "fs/export_report.h"

#include "platform/os/files.h"

namespace morvask {

void ExportReport::addFile(const SaveResult& result, const std::function<Text()>& name)
{
    if (result.outcome == SaveResult::Outcome::stopped) {
        markStopped();
        return;
    }
    ++filesDone_;
    if (!result.isComplete())
        addFailure(result.error, name);
}

void ExportReport::addFailedFolder(std::error_code error, TextView name)
{
    ++totalFiles_;
    addFile(SaveResult::failure(error), [name] { return Text(name); });
}

void ExportReport::addFailure(std::error_code error, const std::function<Text()>& name)
{
    // More than this would freeze the box that shows it.
    constexpr std::size_t longestDetails = 2'000'000;
    ++failures_;
    hadWriteError_ |= static_cast<bool>(error);
    isDiskFull_ |= os::isDiskFull(error);
    if (details_.size() >= longestDetails)
        return;
    details_ += name() + u": " +
                (error ? fromUtf8(error.message()) : u"saved, but it may differ from the original") + u'\n';
    if (details_.size() >= longestDetails)
        details_ += u"…\n";
}

Text ExportReport::summary() const
{
    const auto notSaved = [this](std::uint64_t files) {
        return format(u"%lld of %lld files could not be saved completely.", files, totalFiles_);
    };
    if (isDiskFull_)
        return Text(diskFullText) + u'\n' + notSaved(failures_ + (totalFiles_ - filesDone_));
    if (!isStopped_)
        return notSaved(failures_);
    const Text stopped = format(u"Saving stopped after %lld of %lld files.", filesDone_, totalFiles_);
    return failures_ == 0 ? stopped : stopped + u'\n' + notSaved(failures_);
}

} // namespace morvask
