#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace morvask {

/// Ends the process when one wait of the driver lasts too long, so that a program that hangs fails the test
/// that met it instead of holding it for good. It watches from a thread of its own, since a hang need not
/// return to the driver at all.
class WaitLimit final {
public:
    /// The exit status after a wait that lasted too long. The driver's others are 0, 1 and 2.
    static constexpr int exceededStatus = 3;
    using Clock = std::chrono::steady_clock;

    /// One wait, which counts until the object goes.
    class [[nodiscard]] Wait {
    public:
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;
        ~Wait();

    private:
        friend class WaitLimit;
        struct Pending {
            Clock::time_point deadline;
            std::chrono::seconds limit;
            std::string page;
            std::string awaited;
        };

        Wait(WaitLimit& owner, std::list<Pending>::iterator pending)
            : owner_(owner)
            , pending_(pending)
        {
        }

        WaitLimit& owner_;
        std::list<Pending>::iterator pending_;
    };

    WaitLimit();
    WaitLimit(const WaitLimit&) = delete;
    WaitLimit& operator=(const WaitLimit&) = delete;
    ~WaitLimit();

    /// `awaited` completes "waiting for …".
    Wait start(std::chrono::seconds limit, std::string page, std::string awaited);

private:
    void watch();
    [[noreturn]] static void giveUp(const Wait::Pending& pending);

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::list<Wait::Pending> pending_;
    bool isEnding_ = false;
    std::thread watcher_;
};

} // namespace morvask
