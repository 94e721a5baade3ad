#include "fs/readings_side_by_side.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace morvask {
namespace {

/// Files whose readings are checked at once. Each check holds the memory that its format's decoder needs,
/// of which xz's is by far the most. On one thread, as each decodes here, that is one dictionary: 9 MiB as
/// xz makes a stream by default, 65 MiB at its strongest preset, and never more than the xz check's bound of
/// 192 MiB, however a stream's header asks; so many side by side hold four times that at most.
constexpr unsigned filesSideBySide = 4;

/// Lets the threads that check readings ask one `Progress` whether to stop, one at a time, as a page's worker
/// expects of its one thread: while the user has paused the work, one of them waits in it, the others behind
/// it. Once one of them learns that it should stop, the others know it without asking.
class SharedStop final : public Progress {
public:
    explicit SharedStop(Progress& whole)
        : whole_(whole)
    {
    }

    bool stopRequested() override
    {
        if (isStopped_)
            return true;
        const std::scoped_lock lock(mutex_);
        if (!isStopped_ && whole_.stopRequested())
            isStopped_ = true;
        return isStopped_;
    }

private:
    Progress& whole_;
    std::mutex mutex_;
    std::atomic<bool> isStopped_ = false;
};

/// Starts one more thread on `work`; false where the system grants none.
[[nodiscard]] bool startAnother(std::vector<std::jthread>& threads, const std::function<void()>& work)
{
    try {
        threads.emplace_back(work);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

} // namespace

std::vector<std::optional<ChosenReading>> chooseReadingsSideBySide(std::vector<FileReadings> files,
                                                                   Progress& progress)
{
    std::vector<std::optional<ChosenReading>> chosen(files.size());
    const std::size_t threads = std::min<std::size_t>(
        std::clamp(std::thread::hardware_concurrency(), 1U, filesSideBySide), files.size());
    // Files side by side keep the machine busy as the blocks of one stream would.
    const unsigned decoderThreads = threads > 1 ? 1 : mostDecoderThreads;
    SharedStop stop(progress);
    std::atomic<std::size_t> next = 0;
    // Each thread takes the next file that nobody has taken, so that a long one holds up no others.
    const auto chooseTheRest = [&] {
        for (std::size_t index = next++; index < files.size() && !stop.stopRequested(); index = next++) {
            ChosenReading reading = chooseReading(std::move(files[index]), stop, decoderThreads);
            if (!stop.stopRequested())
                chosen[index] = std::move(reading);
        }
    };
    {
        std::vector<std::jthread> others;
        while (others.size() + 1 < threads) {
            if (!startAnother(others, chooseTheRest))
                break; // those that run do the work
        }
        chooseTheRest();
    }
    return chosen;
}

} // namespace morvask
