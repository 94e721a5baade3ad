#include "driver/wait_limit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace morvask {

WaitLimit::WaitLimit()
    : watcher_([this] { watch(); })
{
}

WaitLimit::~WaitLimit()
{
    {
        const std::scoped_lock lock(mutex_);
        isEnding_ = true;
    }
    wakeUp_.notify_one();
    watcher_.join();
}

WaitLimit::Wait WaitLimit::start(std::chrono::seconds limit, std::string page, std::string awaited)
{
    const std::scoped_lock lock(mutex_);
    pending_.push_back({Clock::now() + limit, limit, std::move(page), std::move(awaited)});
    return {*this, std::prev(pending_.end())};
}

WaitLimit::Wait::~Wait()
{
    const std::scoped_lock lock(owner_.mutex_);
    owner_.pending_.erase(pending_);
}

void WaitLimit::watch()
{
    // The driver starts and ends a wait at every move. Looking on a clock of its own spares this thread
    // from being woken each time, which would cost more than the move.
    constexpr std::chrono::milliseconds interval(100);
    std::unique_lock lock(mutex_);
    while (!isEnding_) {
        const auto first = std::ranges::min_element(pending_, {}, &Wait::Pending::deadline);
        if (first != pending_.end() && Clock::now() >= first->deadline)
            giveUp(*first);
        wakeUp_.wait_for(lock, interval, [this] { return isEnding_; });
    }
}

void WaitLimit::giveUp(const Wait::Pending& pending)
{
    // Whatever the driver printed before stays in its output.
    std::fflush(stdout);
    std::fprintf(stderr, "gave up after %lld s on the page %s, waiting for %s\n",
                 static_cast<long long>(pending.limit.count()), pending.page.c_str(),
                 pending.awaited.c_str());
    std::fflush(stderr);
    // The page that hangs holds the user-interface thread, so nothing may wait for it on the way out.
    std::_Exit(exceededStatus);
}

} // namespace morvask
