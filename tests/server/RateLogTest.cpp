#include "RateLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::service {
namespace {

// A flood is one line a period: the first event at once, the rest summed up when the period is
// over (by the next event, a tick or the flush on stopping), and nothing when nothing happened.
TEST(RateLogTest, AFloodIsOneLineAMinute)
{
    int64_t now = 1'800'000'000;
    std::vector<std::string> lines;
    RateLog log(
        "requests refused", [&](const std::string& line) { lines.push_back(line); }, [&] { return now; });
    for (int i = 0; i < 3000; ++i) {
        log.Note("down " + std::to_string(i));
        now += i % 300 == 299 ? 1 : 0; // 300 a second, ten seconds long
    }
    log.Tick();
    EXPECT_EQ(lines, std::vector<std::string>{"requests refused: 1 in 1 s, the latest: down 0"});

    now += 60;
    log.Tick();
    log.Tick();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "requests refused: 2999 in 10 s, the latest: down 2999");

    log.Note("again");
    now += 5;
    log.Note("and again");
    log.Flush();
    log.Flush();
    EXPECT_EQ(lines, (std::vector<std::string>{"requests refused: 1 in 1 s, the latest: down 0",
                                               "requests refused: 2999 in 10 s, the latest: down 2999",
                                               "requests refused: 2 in 6 s, the latest: and again"}));
}

} // namespace
} // namespace zorvane::service
