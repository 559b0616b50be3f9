#include "client/ServiceHosts.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

// The current base is the one the index names: switching never leaves a stale copy behind.
TEST(ServiceHostsTest, TheCurrentBaseFollowsTheMirrorSwitches)
{
    ServiceHosts hosts("https://primary/", "https://mirror/x/");
    EXPECT_EQ(hosts.Current(), "https://primary/");
    EXPECT_EQ(hosts.Label(), "host: Zorvane");

    hosts.UseMirror();
    EXPECT_EQ(hosts.Current(), "https://mirror/x/");
    hosts.UseMirror();
    EXPECT_EQ(hosts.Current(), "https://mirror/x/");
    EXPECT_EQ(hosts.Label(), "host: Mirror");

    hosts.Toggle();
    EXPECT_EQ(hosts.Current(), "https://primary/");
    hosts.Toggle();
    EXPECT_EQ(hosts.Current(), "https://mirror/x/");

    EXPECT_EQ(ServiceHosts("https://primary/", "https://mirror/x/", true).Current(), "https://mirror/x/");
}

} // namespace
} // namespace zorvane
