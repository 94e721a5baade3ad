#include "platform/ui/worker.h"

#include "platform/ui/qt_text.h"

namespace morvask {
namespace {

/// Often enough that short work seems to end at once.
constexpr int pollMilliseconds = 2;
constexpr int collectMilliseconds = 33;

} // namespace

Worker::Worker(QObject* page)
    : QObject(page)
{
    timer_.setInterval(pollMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &Worker::poll);
}

void Worker::start(std::function<void()> work, std::function<void()> done)
{
    Q_ASSERT(!isRunning());
    stopFlag_ = aborted_ = paused_ = finished_ = false;
    maximum_ = position_ = 0;
    status_.reset();
    done_ = std::move(done);
    emit starting();
    thread_ = std::thread([this, work = std::move(work)] {
        work();
        finished_ = true;
    });
    sinceCollected_.start();
    timer_.start();
}

void Worker::abort()
{
    if (!isRunning())
        return;
    aborted_ = true;
    resume();
    thread_.join();
    timer_.stop();
}

void Worker::setPaused(bool paused)
{
    const std::scoped_lock lock(mutex_);
    paused_ = paused;
    resumed_.notify_one();
}

void Worker::setStatus(TextView status)
{
    const std::scoped_lock lock(mutex_);
    status_ = status;
}

bool Worker::stopRequested()
{
    if (paused_) {
        std::unique_lock lock(mutex_);
        resumed_.wait(lock, [this] { return !paused_; });
    }
    return stopFlag_ || aborted_;
}

void Worker::poll()
{
    if (finished_) {
        timer_.stop();
        thread_.join();
        collect();
        emit ended();
        std::exchange(done_, {})();
    } else if (sinceCollected_.elapsed() >= collectMilliseconds && !paused_) {
        sinceCollected_.restart();
        collect();
    }
}

void Worker::collect()
{
    std::unique_lock lock(mutex_);
    const std::optional<Text> status = std::exchange(status_, std::nullopt);
    lock.unlock();
    // The page has just said that it is stopping; a late line of the work should not hide that.
    if (status && !stopFlag_)
        emit statusChanged(toQString(*status));
    if (const std::uint64_t maximum = maximum_; maximum != 0) {
        const double share = static_cast<double>(position_) / static_cast<double>(maximum);
        emit progressChanged(static_cast<int>(std::min(share, 1.0) * fullScale));
    }
    emit collecting();
}

} // namespace morvask
