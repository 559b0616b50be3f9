/*
 * Checks that deleting a folder tree removes links without following them and is not stopped by
 * read-only entries. The fixture builds a new temporary tree for each test, next to an outside
 * folder that links in the tree point to. The tests that delete something call DeleteTree, look at
 * what is left, then let ExpectOutsideIntact read the two outside files back.
 */
#include "platform/FileTree.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvane::platform {
namespace {

namespace fs = std::filesystem;

class FileTreeTest : public ::testing::Test
{
protected:
    // tree/a.txt (read-only), tree/sub/deeper/b.txt, tree/locked/ (read-only folder with c.txt),
    // and links out of the tree to a folder and a file that must survive.
    FileTreeTest()
    {
        m_folder.Write("outside/keep/k.txt", "k");
        m_folder.Write("outside/file.txt", "f");
        m_folder.Write("tree/a.txt", "a");
        m_folder.Write("tree/sub/deeper/b.txt", "b");
        m_folder.Write("tree/locked/c.txt", "c");
        fs::permissions(Tree() / "a.txt", fs::perms::owner_read);
        // This comes after c.txt is written, because an ordinary user can neither add nor remove
        // entries in a folder without write permission.
        fs::permissions(Tree() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        fs::create_directory_symlink(Outside() / "keep", Tree() / "sub" / "to-folder");
        fs::create_symlink(Outside() / "file.txt", Tree() / "to-file");
        // outside/gone is never created, so code that follows this link finds nothing.
        fs::create_symlink(Outside() / "gone", Tree() / "dangling");
    }

    fs::path Tree() const { return m_folder.Path() / "tree"; }
    fs::path Outside() const { return m_folder.Path() / "outside"; }

    void ExpectOutsideIntact() const
    {
        EXPECT_EQ(test::ReadFile(Outside() / "keep" / "k.txt"), "k");
        EXPECT_EQ(test::ReadFile(Outside() / "file.txt"), "f");
    }

    test::TempFolder m_folder;
};

TEST_F(FileTreeTest, DeletesTheTreeButNotWhatLinksPointTo)
{
    EXPECT_TRUE(DeleteTree(Tree(), false));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Tree())));
    ExpectOutsideIntact();
}

TEST_F(FileTreeTest, ContentsOnlyKeepsTheFolder)
{
    EXPECT_TRUE(DeleteTree(Tree(), true));
    ASSERT_TRUE(fs::is_directory(Tree()));
    EXPECT_TRUE(fs::is_empty(Tree()));
    ExpectOutsideIntact();
}

TEST_F(FileTreeTest, AFolderThatIsALinkIsRemovedAsALink)
{
    const fs::path link = m_folder.Path() / "link";
    fs::create_directory_symlink(Outside() / "keep", link);
    // Contents-only refuses a link. The trailing slash in the next call would make the system
    // resolve the link to its folder, yet the link itself must go.
    EXPECT_FALSE(DeleteTree(link, true));
    EXPECT_TRUE(DeleteTree(link / "", false));
    // symlink_status looks at the link itself, so a leftover link shows even if its target were
    // deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    ExpectOutsideIntact();
}

TEST_F(FileTreeTest, MissingFolderGivesFalse)
{
    EXPECT_FALSE(DeleteTree(m_folder.Path() / "missing", false));
    EXPECT_FALSE(DeleteTree(m_folder.Path() / "missing", true));
}

} // namespace
} // namespace zorvane::platform
