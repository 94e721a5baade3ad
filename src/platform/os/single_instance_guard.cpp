#include "platform/os/single_instance_guard.h"

#include <cstddef>
#include <sys/socket.h>
#include <sys/un.h>

namespace morvask::os {

// The lock is a name in the abstract socket namespace: it has no file that could be left behind
// and no owner whose permissions could keep another user out. Nothing ever listens on it.
SingleInstanceGuard::SingleInstanceGuard(std::string_view name)
    : mutexHandle_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = name.copy(&address.sun_path[1], sizeof address.sun_path - 1);
    const auto addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (mutexHandle_ &&
        ::bind(mutexHandle_.get(), reinterpret_cast<const sockaddr*>(&address), addressLength) != 0)
        lastError_ = lastError();
}

} // namespace morvask::os
