#include "fs/readings_side_by_side.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <system_error>

namespace morvask {
namespace {

/// Files whose readings are checked at once, where the machine has the threads.
constexpr unsigned mostSideBySide = 16;
/// The machine's threads that the checks leave to the saves and to the window.
constexpr unsigned keptForTheSaves = 2;
/// The memory that the checks side by side share, each an equal part: as much as four checks that each run
/// alone may take. Each decodes on one thread, which needs one dictionary, 9 MiB as xz makes a stream by
/// default and 65 MiB at its strongest preset. A file whose check needs more than its part is left to its
/// own save, which checks it alone.
constexpr std::uint64_t memorySideBySide = 4 * DecoderShare{}.memory;
/// How often a save that waits for its file's choice asks whether the user wants to stop.
constexpr std::chrono::milliseconds stopCheckInterval{50};

std::int64_t asSigned(std::uint64_t bytes)
{
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max()));
}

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

ReadingsSideBySide::~ReadingsSideBySide()
{
    stopAll();
}

std::size_t ReadingsSideBySide::add(std::vector<FileReadings> files)
{
    std::size_t first = 0;
    {
        const std::scoped_lock lock(mutex_);
        first = added_;
        for (FileReadings& file : files) {
            const std::int64_t startBy = asSigned(copiedByTheSaves_) - asSigned(file.checkingWork);
            copiedByTheSaves_ += file.size;
            jobs_.push_back({added_++, std::move(file), startBy});
        }
    }
    workAdded_.notify_all();
    if (threads_.empty()) {
        // Files side by side keep the machine busy as the blocks of one stream would, but for a thread each
        // for the saves, which copy what the checks choose, and for the window: with every thread checking,
        // a save that shares its thread copies more slowly than the checks gain.
        const unsigned machine = std::thread::hardware_concurrency();
        const unsigned threads =
            std::clamp(machine > keptForTheSaves ? machine - keptForTheSaves : 1U, 1U, mostSideBySide);
        share_ = {1, memorySideBySide / threads};
        while (threads_.size() < threads) {
            if (!startAnother(threads_, [this] { chooseTheRest(); }))
                break; // those that run do the work; with none, each save chooses for its own file
        }
    }
    return first;
}

std::optional<ChosenReading> ReadingsSideBySide::take(std::size_t number, Progress& progress)
{
    std::unique_lock lock(mutex_);
    if (const auto job = std::ranges::find(jobs_, number, &Job::number); job != jobs_.end()) {
        jobs_.erase(job);
        return std::nullopt;
    }
    for (;;) {
        if (const auto made = made_.find(number); made != made_.end())
            return std::move(made_.extract(made).mapped());
        if (number >= added_ || threads_.empty() || stop_.isStopped)
            return std::nullopt;
        // While the user has paused the work, this waits in the page's stop check; the threads go on.
        lock.unlock();
        const bool isToStop = progress.stopRequested();
        lock.lock();
        if (isToStop) {
            lock.unlock();
            stopAll();
            return std::nullopt;
        }
        madeOne_.wait_for(lock, stopCheckInterval, [&] { return made_.contains(number); });
    }
}

ReadingsSideBySide::Stage ReadingsSideBySide::stageOf(std::size_t number) const
{
    const std::scoped_lock lock(mutex_);
    if (number >= added_ || stop_.isStopped || made_.contains(number))
        return Stage::made;
    return std::ranges::find(jobs_, number, &Job::number) == jobs_.end() ? Stage::underWay : Stage::waiting;
}

void ReadingsSideBySide::stopAll()
{
    {
        const std::scoped_lock lock(mutex_);
        stop_.isStopped = true;
    }
    workAdded_.notify_all();
}

void ReadingsSideBySide::chooseTheRest()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        workAdded_.wait(lock, [this] { return !jobs_.empty() || stop_.isStopped; });
        if (stop_.isStopped)
            return;
        const auto next = std::ranges::min_element(jobs_, {}, &Job::startBy);
        Job job = std::move(*next);
        jobs_.erase(next);
        lock.unlock();
        ChosenReading reading = chooseReading(std::move(job.file), stop_, share_);
        lock.lock();
        // A choice that a stop may have cut short tells nothing, and one short of memory is its save's.
        const bool isKept = !stop_.isStopped && !reading.isShortOfMemory;
        made_.emplace(job.number, isKept ? std::optional(std::move(reading)) : std::nullopt);
        madeOne_.notify_all();
    }
}

} // namespace morvask
