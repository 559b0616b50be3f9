/*
 * Exercises port lookup, process listing and killing, mostly on real child processes and sockets,
 * and on a scripted process list where the outcome depends on installation paths. The central path
 * is a chain: a port text gives a pid text, that gives a list entry of the form "pid: path", the
 * entry gives a numeric pid, and the pid is killed. Failures are values that travel down this
 * chain: no owner is an empty text, an empty entry becomes -1, and -1 is refused by the kill.
 * Entries are finally joined into one comma list, whose quoting has its own test.
 */
#include "session/ProcessControl.h"
#include "protocol/CommaList.h"
#include "support/ChildProcess.h"
#include "support/FakeProcesses.h"
#include "support/HelperPrograms.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvane {
namespace {

// A client socket of the test connected to a port; its own port is ephemeral.
class Connection
{
public:
    // The port text must be a number, as std::stoi throws otherwise. A failed connect is only
    // recorded, because a fatal assertion cannot be used in a constructor; the test then runs on.
    explicit Connection(const std::string& port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~Connection() { ::close(m_fd); }

    // The kernel picks the client's port during connect, so it has to be read back from the
    // socket. ntohs turns it into host order before it becomes a text that GetPortOwner can take.
    std::string LocalPort() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return std::to_string(ntohs(address.sin_port));
    }

private:
    // Owned by this object and closed in the destructor, so a Connection must not be copied.
    int m_fd;
};

TEST(ProcessControlTest, PortOwnerIsTheProcessListeningOnExactlyThatPort)
{
    ProcessControl control;
    test::Listener listener;
    test::Listener listener6({"--v6"});
    EXPECT_EQ(control.GetPortOwner(listener.Port), listener.Process.PidText());
    EXPECT_EQ(control.GetPortOwner(listener6.Port), listener6.Process.PidText());

    // The leading digits of the port are another port.
    const std::string shorter = listener.Port.substr(0, listener.Port.size() - 1);
    // For port 40123 this asks about 4012, which a prefix match would confuse with the listener.
    // The check is "not this pid" rather than "no owner", since an unrelated process may listen on
    // the shorter port.
    EXPECT_NE(control.GetPortOwner(shorter), listener.Process.PidText());

    // A connection to the listener shows the port as its remote end, and the listener's side of
    // it as a second local socket: neither hides the listener, and the client's port is free.
    Connection connection(listener.Port);
    EXPECT_EQ(control.GetPortOwner(listener.Port), listener.Process.PidText());
    EXPECT_EQ(control.GetPortOwner(connection.LocalPort()), "");
}

TEST(ProcessControlTest, PortTextsThatAreNoPortHaveNoOwner)
{
    ProcessControl control;
    // "65536" is one above the highest port and "99999999999" does not fit 32 bits. "80a" and "8
    // 0" begin with digits, so a parser that stopped at the first odd character would look up 80
    // or 8.
    for (const char* port : {"", "abc", "0", "-1", "65536", "99999999999", "80a", "8 0"})
        EXPECT_EQ(control.GetPortOwner(port), "") << "port text \"" << port << '"';
}

TEST(ProcessControlTest, FindProcessByPidGivesTheEntryOfThatProcessOnly)
{
    ProcessControl control;
    test::Listener listener;
    // The expected path has its links resolved, since a build folder reached through a link would
    // otherwise give a different text than the process list.
    EXPECT_EQ(control.FindProcessByPid(listener.Process.PidText()),
              listener.Process.PidText() + ": " +
                  std::filesystem::canonical(test::ListenerProgram()).string());

    // The entry sought stands last on purpose: "14321" ends in 4321 and "43210" starts with it, so
    // a substring search would stop at the wrong entry.
    const std::vector<std::string> entries{"14321: C:\\x\\a.exe", "43210: b.exe",
                                           "4321: C:\\Zorvane\\zorvaneide.exe"};
    const struct
    {
        const char* Pid;
        const char* Entry;
    } cases[] = {
        {"4321", "4321: C:\\Zorvane\\zorvaneide.exe"},
        {"432", ""},
        {"43210", "43210: b.exe"},
        {"321", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessControl::FindEntryByPid(entries, c.Pid), c.Entry) << "pid text " << c.Pid;
}

TEST(ProcessControlTest, ProcessIdOfEntry)
{
    // The number before the first colon is the pid, so "12:34: odd" gives 12, and a text without a
    // colon may be the number alone. No leading number, or one above the int range such as
    // 99999999999, gives -1.
    const struct
    {
        const char* Entry;
        int Pid;
    } cases[] = {
        {"4321: C:\\Zorvane\\zorvaneide.exe", 4321},
        {"12:34: odd", 12},
        {"77", 77},
        {"", -1},
        {"abc", -1},
        {"x: y", -1},
        {": y", -1},
        {"99999999999: too big", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessControl::ProcessIdOfEntry(c.Entry), c.Pid) << "entry \"" << c.Entry << '"';
}

TEST(ProcessControlTest, KillProcessEndsTheOwnerAndFreesThePort)
{
    ProcessControl control;
    test::Listener polite;
    test::Listener stubborn({"--ignore-term"}); // needs SIGKILL after the grace time

    for (test::Listener* listener : {&polite, &stubborn}) {
        EXPECT_TRUE(control.KillProcess(ProcessControl::ProcessIdOfEntry(
            control.FindProcessByPid(control.GetPortOwner(listener->Port)))));
        // Both checks follow without a wait, so KillProcess may return true only when the process
        // has gone and its port is free.
        EXPECT_TRUE(listener->Process.HasEnded());
        EXPECT_EQ(control.GetPortOwner(listener->Port), "");
    }
    // Ended and collected: the pid no longer names a process.
    EXPECT_FALSE(control.KillProcess(polite.Process.Pid()));
}

TEST(ProcessControlTest, KillProcessRefusesPidsThatNameNoSingleOtherProcess)
{
    ProcessControl control;
    EXPECT_FALSE(control.KillProcess(ProcessControl::ProcessIdOfEntry("")));
    // To the POSIX kill call, -1 means every process the caller may signal and 0 its own process
    // group. Both must be refused before a signal is sent, as must the caller's own pid.
    EXPECT_FALSE(control.KillProcess(-1));
    EXPECT_FALSE(control.KillProcess(0));
    EXPECT_FALSE(control.KillProcess(::getpid()));
}

TEST(ProcessControlTest, ListIdeProcessesMatchesTheExactName)
{
    test::TempFolder folder("zorvane-ide-list");
    test::ChildProcess ide(test::InstallStandIn(folder.Path() / "zorvaneide"), {"--stay"}, folder.Path());
    // The two names differ only in case, which needs a file system that tells them apart.
    test::ChildProcess otherCase(test::InstallStandIn(folder.Path() / "ZorvaneIDE"), {"--stay"},
                                 folder.Path());
    // A list taken before both children run could miss one, and the check that the second is
    // absent would then prove nothing.
    test::WaitForStarts(folder.Path(), 2);

    ProcessControl control;
    const auto real = std::filesystem::canonical(folder.Path());
    const std::string ideEntry = ide.PidText() + ": " + (real / "zorvaneide").string();
    const std::string otherEntry = otherCase.PidText() + ": " + (real / "ZorvaneIDE").string();
    const std::string list = control.ListIdeProcesses();
    EXPECT_NE(list.find("\"" + ideEntry + "\""), std::string::npos) << list;
    EXPECT_EQ(list.find(otherEntry), std::string::npos) << list;

    // The full list holds both, each quoted since entries contain a blank.
    const std::string all = control.ListProcesses();
    EXPECT_NE(all.find("\"" + ideEntry + "\""), std::string::npos);
    EXPECT_NE(all.find("\"" + otherEntry + "\""), std::string::npos);
}

TEST(ProcessControlTest, OnlyAnIdeInsideTheInstallationCounts)
{
    test::FakeProcesses processes;
    processes.List = {
        {11, "/home/ann/zorvane/release/zorvaneide", "zorvaneide"},
        {12, "/home/bob/zorvane/release/zorvaneide", "zorvaneide"},
        {13, "", "zorvaneide"}, // path not told: the name decides
        {14, "/home/ann/zorvane-old/release/zorvaneide", "zorvaneide"},
        {15, "/home/ann/zorvane/release/../../zorvane-old/zorvaneide", "zorvaneide"},
        {16, "/home/ann/zorvane/release/ZorvaneIDE", "ZorvaneIDE"},
        {17, "/home/ann/zorvane/release/zorvaneserver", "zorvaneserver"},
    };
    // Pid 12 is outside the installation, and 14 shares its path only up to the folder name. Pid
    // 15 starts with the installation's path as text, but its ".." parts lead out of it, so paths
    // are compared after they are resolved. Pids 16 and 17 fail on the name.
    EXPECT_EQ(ProcessControl("/home/ann/zorvane/", processes).ListIdeProcesses(),
              "\"11: /home/ann/zorvane/release/zorvaneide\",\"13: zorvaneide\"");
    // Without an installation every IDE counts.
    const std::string every = ProcessControl({}, processes).ListIdeProcesses();
    for (const char* pid : {"\"11: ", "\"12: ", "13: ", "\"14: ", "\"15: "})
        EXPECT_NE(every.find(pid), std::string::npos) << pid;
    EXPECT_EQ(every.find("16: "), std::string::npos);
}

TEST(ProcessControlTest, CommaListQuotesWhatWouldBreakIt)
{
    // One empty item is written as a pair of quotes, since an empty text already means an empty
    // list; between other items it stays bare. A blank, tab, comma or quote makes an item quoted,
    // and quotes inside it are doubled.
    const struct
    {
        std::vector<std::string> Items;
        const char* Text;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "", "b"}, "a,,b"},
        {{"12: C:\\x y\\z.exe", "plain"}, "\"12: C:\\x y\\z.exe\",plain"},
        {{"a,b", "say \"hi\"", "tab\there"}, "\"a,b\",\"say \"\"hi\"\"\",\"tab\there\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protocol::WriteCommaList(c.Items), c.Text);
}

} // namespace
} // namespace zorvane
