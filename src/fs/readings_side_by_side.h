#pragma once

#include "fs/reading_choice.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace morvask {

/// `chooseReading` for files that are about to be saved, side by side on threads of their own, while the
/// caller goes on to save them: each file's readings are tried in the same order, and give the same choice,
/// as they would one file after another.
class ReadingsSideBySide {
public:
    ReadingsSideBySide() = default;
    ReadingsSideBySide(const ReadingsSideBySide&) = delete;
    ReadingsSideBySide& operator=(const ReadingsSideBySide&) = delete;
    /// Stops what still runs, and waits for it.
    ~ReadingsSideBySide();

    /// Starts on more files, in the order in which they are to be saved, after those added before, so that
    /// each save finds its file's choice made, or being made: a check that takes long starts so much earlier.
    /// Returns the number of the first of them for `take`, the others following it.
    std::size_t add(std::vector<FileReadings> files);
    /// The choice for a file added, once, waiting for it where its check runs. None where that has not begun,
    /// or where `progress` asks for a stop meanwhile, which stops all of the work; none where the work was
    /// stopped, which tells nothing, or where the file's checks needed more memory than their part. Its own
    /// save then chooses.
    [[nodiscard]] std::optional<ChosenReading> take(std::size_t number, Progress& progress);
    /// How far the choice for a file added has got.
    enum class Stage : std::uint8_t {
        /// No thread has begun it: `take` leaves it to the file's own save.
        waiting,
        /// A thread makes it, and `take` would wait for it.
        underWay,
        /// It is made, taken, or not to be made.
        made,
    };
    [[nodiscard]] Stage stageOf(std::size_t number) const;
    /// Once stopped, it takes no more work.
    bool isStopped() const { return stop_.isStopped; }

private:
    /// Tells the checks that run side by side to stop, without asking the page's `Progress`, which is for
    /// the thread that saves.
    class Stop final : public Progress {
    public:
        bool stopRequested() override { return isStopped.load(std::memory_order_relaxed); }

        std::atomic<bool> isStopped = false;
    };

    struct Job {
        std::size_t number;
        FileReadings file;
        /// When its check is to start, in the bytes that the saves in front of it copy first, less those that
        /// a copy would move while it runs.
        std::int64_t startBy;
    };

    void chooseTheRest();
    void stopAll();

    DecoderShare share_;
    Stop stop_;
    mutable std::mutex mutex_;
    /// Tells the threads of more work, or of a stop, and the saves of more choices made.
    std::condition_variable workAdded_;
    std::condition_variable madeOne_;
    std::list<Job> jobs_;
    std::size_t added_ = 0;
    /// What the saves of the files added copy.
    std::uint64_t copiedByTheSaves_ = 0;
    /// The choices made and not yet taken, none where they are not to be kept.
    std::unordered_map<std::size_t, std::optional<ChosenReading>> made_;
    /// Last, so that they end before what they work on goes.
    std::vector<std::jthread> threads_;
};

} // namespace morvask
