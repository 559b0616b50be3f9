/*
 * Checks how listening ports are read from tables laid out like the kernel's /proc/net/tcp.
 * ListeningInodes is given table text and returns the socket inodes that listen on a port.
 * ListeningPortOwnerIn is given a folder holding tcp and tcp6 and has three outcomes: no value for
 * a free port, a number for a held one, and SystemError when a list cannot be read.
 */
#include "platform/posix/ProcNetTcp.h"

#include "common/Errors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Inodes = std::set<std::string>;

const std::string kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

// Builds one table row where only the local address, state and inode vary; the other columns are
// filler.
std::string Line(const std::string& local, const std::string& state, const std::string& inode)
{
    return "   0: " + local + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  1000  0 " + inode + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ListeningPortsTest, OnlyListenersOnExactlyThePortCount)
{
    // Ports are in hex: 0CEB is 12*256 + 14*16 + 11 = 3307. CEB0 shares those digits but is
    // another port, so a loose text match would wrongly count it.
    const std::string table = kHeader + Line("0100007F:0CEB", "0A", "111") + // 3307, listening
                              Line("00000000:CEB0", "0A", "222") +           // 52912
                              Line("0100007F:0CEB", "01", "333") +           // 3307, a connection
                              Line("00000000000000000000000001000000:0CEB", "0A", "444") + // tcp6
                              Line("0100007F:0CEB", "0A", "0") + // no inode to follow
                              "   1: garbage\n";
    EXPECT_EQ(platform::procnet::ListeningInodes(table, 3307), (Inodes{"111", "444"}));
    // 330 is the start of 3307 in decimal, yet it must not match.
    EXPECT_EQ(platform::procnet::ListeningInodes(table, 330), Inodes{});
    EXPECT_EQ(platform::procnet::ListeningInodes("", 3307), Inodes{});
}

TEST(ListeningPortsTest, AListThatCannotBeReadIsAnErrorNotAFreePort)
{
    test::TempFolder folder("zorvane-procnet");
    const std::string net = folder.Path().string();
    const std::string nobody = kHeader + Line("0100007F:0CEB", "01", "1");

    // No tcp at all.
    EXPECT_THROW(platform::procnet::ListeningPortOwnerIn(net, 3307), SystemError);
    // tcp readable, no tcp6: a kernel without IPv6.
    folder.Write("tcp", nobody);
    EXPECT_EQ(platform::procnet::ListeningPortOwnerIn(net, 3307), std::nullopt);
    // tcp6 there but unreadable.
    fs::create_directory(folder.Path() / "tcp6");
    EXPECT_THROW(platform::procnet::ListeningPortOwnerIn(net, 3307), SystemError);
    // A listener whose owner this user may not see still holds the port.
    fs::remove(folder.Path() / "tcp6");
    folder.Write("tcp", kHeader + Line("0100007F:0CEB", "0A", "987654321987"));
    // 0 means held by an unknown owner, which callers must keep apart from nullopt, a free port.
    EXPECT_EQ(platform::procnet::ListeningPortOwnerIn(net, 3307), 0);
}

} // namespace
} // namespace zorvane
