#pragma once

#include "base/progress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace morvask {

/// A page's one thread for long work.
///
/// The work sees it as its `Progress` and touches no widget. It only leaves things here, and the
/// user-interface thread collects them on a timer, so neither ever waits for the other.
/// Declare it last in a page: it then stops before anything that the work uses is destroyed.
class Worker final : public QObject, public Progress {
    Q_OBJECT

public:
    /// The value of `progressChanged` when the work is done.
    static constexpr int fullScale = 1000;

    explicit Worker(QObject* page);
    ~Worker() override { abort(); }

    /// Runs `work` on the thread, with no stop requested, and then `done` on the user-interface thread.
    void start(std::function<void()> work, std::function<void()> done);
    bool isRunning() const { return thread_.joinable(); }

    /// Holds the work at its next stop check, even if a stop is requested meanwhile.
    void pause() { setPaused(true); }
    void resume() { setPaused(false); }
    void requestStop() { stopFlag_ = true; }
    /// Stops the work for good, even if it is paused, and waits for it. `done` is not called.
    void abort();

    // For the work.
    void setRange(std::uint64_t maximum) override { maximum_.store(maximum, std::memory_order_relaxed); }
    void setPosition(std::uint64_t position) override
    {
        position_.store(position, std::memory_order_relaxed);
    }
    void setStatus(TextView status) override;
    bool stopRequested() override;
    void clearStop() override { stopFlag_ = false; }

signals:
    void starting();
    /// Before `done`.
    void ended();
    void progressChanged(int progress);
    void statusChanged(const QString& status);
    /// About 30 times a second, and once more before `done`: the time to empty a `Mailbox`.
    void collecting();

private:
    void setPaused(bool paused);
    void poll();
    void collect();

    std::thread thread_;
    std::function<void()> done_;
    QTimer timer_;
    QElapsedTimer sinceCollected_;

    std::atomic<bool> stopFlag_ = false;
    std::atomic<bool> aborted_ = false;
    std::atomic<bool> paused_ = false;
    std::atomic<bool> finished_ = false;
    std::atomic<std::uint64_t> maximum_ = 0;
    std::atomic<std::uint64_t> position_ = 0;
    std::mutex mutex_;
    std::condition_variable resumed_;
    std::optional<Text> status_;
};

/// Carries what the work finds to the page, in batches.
template <class Item>
class Mailbox {
public:
    void put(Item item)
    {
        const std::scoped_lock lock(mutex_);
        items_.push_back(std::move(item));
    }

    std::vector<Item> take()
    {
        const std::scoped_lock lock(mutex_);
        return std::exchange(items_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Item> items_;
};

} // namespace morvask
