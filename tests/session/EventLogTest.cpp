/*
 * Covers the two ways EventLog writes and its folder helper. LogLine sends "tag => text" to the
 * sink, and LogToFile appends to zorvlog.txt in the log's folder. A file that cannot be written
 * raises IoError, while CreateFolder reports failure by returning false.
 */
#include "session/EventLog.h"
#include "common/Errors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

TEST(EventLogTest, LogLineJoinsTagAndTextUnchanged)
{
    BufferLogSink sink;
    // The folder does not exist, and LogLine still works because its lines go to the sink.
    EventLog log("/nonexistent", &sink);
    log.LogLine("msg", "Verifying stable internet connection");
    // The tag's own trailing space is kept, hence the two spaces before the arrow in the expected
    // line.
    log.LogLine("ini location: ", "/opt/z/release");
    log.LogLine("", "text");
    log.LogLine("tag", "");
    EXPECT_EQ(sink.Lines(),
              (std::vector<std::string>{"msg => Verifying stable internet connection",
                                        "ini location:  => /opt/z/release", " => text", "tag => "}));
}

TEST(EventLogTest, LogToFileCreatesThenAppendsWithCrLf)
{
    test::TempFolder folder;
    EventLog log(folder.Path(), nullptr);
    log.LogToFile("download a==>  b");
    EXPECT_EQ(test::ReadFile(folder.Path() / "zorvlog.txt"), "download a==>  b\r\n");
    log.LogToFile("second");
    EXPECT_EQ(test::ReadFile(folder.Path() / "zorvlog.txt"), "download a==>  b\r\nsecond\r\n");
}

TEST(EventLogTest, LogToFileRaisesWhenTheFileCannotBeWritten)
{
    test::TempFolder folder;
    // The log does not create its own folder.
    EventLog log(folder.Path() / "missing-folder", nullptr);
    EXPECT_THROW(log.LogToFile("line"), IoError);
}

TEST(EventLogTest, CreateFolderCases)
{
    test::TempFolder folder;
    BufferLogSink sink;
    EventLog log(folder.Path(), &sink);

    EXPECT_FALSE(log.CreateFolder(""));
    EXPECT_FALSE(log.CreateFolder("   \t "));
    EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"warning => Cannot create a folder with no name",
                                                      "warning => Cannot create a folder with no name"}));
    // Drops the two warnings, so the later check for an empty sink covers only the successful
    // calls.
    sink.Clear();

    const auto nested = folder.Path() / "a b" / "c";
    // Spaces at the end are trimmed, but the one inside "a b" is kept, and both missing levels are
    // made.
    EXPECT_TRUE(log.CreateFolder(nested.string() + "  "));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_FALSE(std::filesystem::exists(nested.string() + "  "));

    folder.Write("a b/c/keep.txt", "x");
    EXPECT_TRUE(log.CreateFolder(nested.string()));
    EXPECT_EQ(test::ReadFile(nested / "keep.txt"), "x");
    EXPECT_TRUE(sink.Lines().empty());

    // A file in the way cannot become a folder.
    folder.Write("plain", "x");
    EXPECT_FALSE(log.CreateFolder((folder.Path() / "plain" / "sub").string()));
}

} // namespace
} // namespace zorvane
