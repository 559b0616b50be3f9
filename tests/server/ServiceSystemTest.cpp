#include "system/ServiceSystem.h"

#include "common/Errors.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

// Also built into the Windows platform tests: both implementations answer to the same checks.
namespace zorvane::service {
namespace {

TEST(ServiceSystemTest, AFileLockIsExclusiveUntilItsLastHolderGoes)
{
    const test::TempFolder folder("zorvane-lock");
    const auto file = folder.Path() / "lock";
    {
        auto held = sys::FileLock::Take(file, false);
        ASSERT_TRUE(held);
        EXPECT_FALSE(sys::FileLock::Take(file, false));
        // A moved lock stays held; the emptied one releases nothing.
        const sys::FileLock moved = std::move(*held);
        held.reset();
        EXPECT_FALSE(sys::FileLock::Take(file, false));
    }
    EXPECT_TRUE(sys::FileLock::Take(file, false));
    EXPECT_TRUE(sys::FileLock::Take(file, true));
    EXPECT_FALSE(sys::FileLock::Take(folder.Path() / "missing" / "lock", true));
}

TEST(ServiceSystemTest, AWrittenFileHoldsItsBytesAndAFailureNamesTheFile)
{
    const test::TempFolder folder("zorvane-written");
    const auto file = folder.Path() / "part.000";
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13 % 256);
    folder.Write("part.000", "longer content that must be replaced, not kept at the end............");
    {
        sys::WrittenFile out(file);
        out.Write(content.data(), 5);
        out.Write(content.data() + 5, content.size() - 5);
        out.Sync();
        out.Close();
    }
    EXPECT_EQ(test::ReadFile(file), content);
    EXPECT_NO_THROW(sys::SyncToDisk(file, false));
    EXPECT_NO_THROW(sys::SyncToDisk(folder.Path(), true));

    const auto missing = folder.Path() / "missing" / "part.001";
    try {
        sys::WrittenFile out(missing);
        FAIL() << "a file in a missing folder was opened";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("part.001"), std::string::npos) << e.what();
    }
    EXPECT_THROW(sys::SyncToDisk(missing, false), IoError);
}

} // namespace
} // namespace zorvane::service
