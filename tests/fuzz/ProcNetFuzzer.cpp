// libFuzzer target: the port lines of /proc/net/tcp and tcp6, from which the launch learns who
// holds a port.

#include "fuzz/FuzzInput.h"

#include "platform/posix/ProcNetTcp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto port = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const auto inodes =
        zorvane::platform::procnet::ListeningInodes(zorvane::fuzz::Text(data + 2, size - 2), port);
    for (const auto& inode : inodes) {
        if (inode.empty() || inode == "0")
            __builtin_trap();
    }
    return 0;
}
