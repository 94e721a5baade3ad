/*
 * Tallies the results of an export and words them for the user. Every file that was not saved
 * completely passes through addNamed, which raises the counters and stores path and reason up to a
 * length limit; the wording methods only read that state. keepListIn belongs at the end, since
 * results added later would be missing from the list it writes.
 */
#include "fs/export_report.h"

#include "fs/export_folder.h"
#include "platform/os/files.h"

#include <algorithm>
#include <numeric>

namespace morvask {
namespace {

/// More than this would freeze the box that shows it.
constexpr std::size_t longestDetails = 2'000'000;
/// What a line holds besides its path, about.
constexpr std::size_t usualVerdictLength = 60;

/// A folder's files come before a name that only begins like it, and letters of either case stand together.
bool comesFirst(TextView left, TextView right)
{
    // As 0, the slash sorts before any other character: "a/b" comes before "a b", although a space
    // is the smaller code unit.
    const auto key = [](char16_t unit) -> char16_t {
        if (unit == u'/')
            return 0;
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
    };
    if (std::ranges::lexicographical_compare(left, right, {}, key, key))
        return true;
    if (std::ranges::lexicographical_compare(right, left, {}, key, key))
        return false;
    // Names that differ only in case tie above; the plain comparison puts "A" before "a" and keeps
    // the order the same on every run.
    return left < right;
}

Text errorText(std::error_code error)
{
    return fromUtf8(error.message());
}

} // namespace

void ExportReport::addFile(const SaveResult& result, const std::function<Text()>& name)
{
    // The file that was interrupted counts neither as done nor as named.
    if (result.outcome == SaveResult::Outcome::stopped) {
        markStopped();
        return;
    }
    ++filesDone_;
    if (!result.isComplete())
        addNamed({name(), result.error, result.doubt});
}

void ExportReport::nameSavedFile(Text name, Text doubt)
{
    // filesDone_ stays as it is, because the file was counted when it was saved. The empty error
    // sends it to mayDiffer_.
    addNamed({std::move(name), {}, std::move(doubt)});
}

void ExportReport::addFailedFolder(std::error_code error, TextView name)
{
    // The folder adds one to the total and, through addFile, one to the files done. With 4 of 10
    // done it becomes 5 of 11, and the untried files stay 6.
    ++totalFiles_;
    addFile(SaveResult::failure(error), [name] { return Text(name); });
}

void ExportReport::addNamed(Named named)
{
    // Counted before the limit is checked, so the totals stay right when the name itself is
    // dropped.
    ++(named.error ? notWritten_ : mayDiffer_);
    hadWriteError_ |= static_cast<bool>(named.error);
    isDiskFull_ |= os::isDiskFull(named.error);
    if (namedLength_ >= longestDetails) {
        isCut_ = true;
        return;
    }
    // The lengths must be read before the move empties the texts.
    namedLength_ += named.path.size() + named.doubt.size() + usualVerdictLength;
    named_.push_back(std::move(named));
}

Text ExportReport::verdictOf(const Named& named)
{
    if (named.error)
        return u"could not be written (" + errorText(named.error) + u')';
    Text verdict = u"saved, but it may differ from the original";
    return named.doubt.empty() ? verdict : verdict + u": " + named.doubt;
}

Text ExportReport::details() const
{
    // Sorts indices, not named_ itself, whose order of arrival firstVerdict relies on.
    std::vector<std::size_t> order(named_.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::sort(order, [this](std::size_t left, std::size_t right) {
        return comesFirst(named_[left].path, named_[right].path);
    });
    Text details;
    for (const std::size_t index : order)
        details += named_[index].path + u": " + verdictOf(named_[index]) + u'\n';
    return isCut_ ? details + u"…\n" : details;
}

Text ExportReport::firstVerdict() const
{
    if (named_.empty())
        return {};
    const Named& first = named_.front();
    if (first.error)
        return u"It could not be written (" + errorText(first.error) + u").";
    const Text saved = u"It was saved at full length, but it may differ from the original";
    return (first.doubt.empty() ? saved : saved + u": " + first.doubt) + u'.';
}

std::uint64_t ExportReport::unwrittenCount() const
{
    // The file that met the full disk is already in both notWritten_ and filesDone_. With 10
    // files, 6 done and one of them failed, this gives 1 + 4 = 5. filesDone_ must not exceed
    // totalFiles_, or the difference wraps.
    return notWritten_ + (isDiskFull_ ? totalFiles_ - filesDone_ : 0);
}

Text ExportReport::counts() const
{
    const std::uint64_t unwritten = unwrittenCount();
    Text counts =
        format(u"%lld of %lld files could not be saved completely.\n", mayDiffer_ + unwritten, totalFiles_);
    if (mayDiffer_ > 0)
        counts += format(mayDiffer_ == 1 ? u"%lld was saved at full length but may differ from the original"
                                         : u"%lld were saved at full length but may differ from the original",
                         mayDiffer_);
    if (mayDiffer_ > 0 && unwritten > 0)
        counts += u"; ";
    if (unwritten > 0)
        counts += format(u"%lld could not be written", unwritten);
    return counts + u'.';
}

Text ExportReport::listSentence() const
{
    if (listError_)
        return u"\nTheir list could not be kept in the chosen folder (" + errorText(listError_) + u").";
    if (list_.empty())
        return {};
    return u"\nTheir list is kept in " + fromUtf8(list_.string()) + u'.';
}

Text ExportReport::summary() const
{
    Text summary;
    // A full disk outranks a stop. The early return below loses no sentence about a list, because
    // none is written while nothing is named.
    if (isDiskFull_)
        summary = Text(diskFullText) + u'\n' + counts();
    else if (!isStopped_)
        summary = counts();
    else if (namedCount() == 0)
        return format(u"Saving stopped after %lld of %lld files.", filesDone_, totalFiles_);
    else
        summary = format(u"Saving stopped after %lld of %lld files.\n", filesDone_, totalFiles_) + counts();
    return summary + listSentence();
}

void ExportReport::keepListIn(ExportFolder& output, const std::filesystem::path& folder)
{
    if (named_.empty())
        return;
    // Composed before list_ or listError_ is set, so the file does not speak of itself.
    const std::string list = toUtf8(summary() + u"\n\n" + details());
    const ExportFolder::Kept kept = output.keepList(list);
    if (kept.error)
        listError_ = kept.error;
    else
        list_ = folder / kept.name;
}

} // namespace morvask
