/*
 * Checks the temporary directory that a process makes for itself: who may enter it, how long its
 * name stays the same and what its removal takes along. Repeated calls give one path until the
 * directory is removed, and the next call then makes another. The second test forks to show that
 * this remembered path belongs to one process and is not taken over by a child.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <string>

#include "platform/fs.h"

using platform::ProcessTempDirectory;

namespace {
// Uses lstat, so a symbolic link to a directory does not count as one.
bool IsDir(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

TEST(ProcessTempDirectory, IsPrivateStableAndRemovedWithItsFiles) {
    const std::string dir = ProcessTempDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(ProcessTempDirectory(), dir);
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    // Only the owner may read, write or enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Its own name folded: the resource manager looks for files in it by the folded name.
    std::string name = dir.substr(platform::TempDirectory().size());
    for (char& c : name) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << dir;
    std::ofstream(dir + "kestra-2-5.$$$") << "x";
    ::mkdir((dir + "sub").c_str(), 0700);
    // A file inside a subdirectory makes removal work from the inside out, as a directory that is
    // not empty cannot be removed.
    std::ofstream(dir + "sub/f") << "y";

    platform::RemoveProcessTempDirectory();
    EXPECT_FALSE(IsDir(dir));
    const std::string next = ProcessTempDirectory();
    EXPECT_NE(next, dir);
    EXPECT_TRUE(IsDir(next));
    platform::RemoveProcessTempDirectory();
}

TEST(ProcessTempDirectory, TwoProcessesNeverShareOneAndAChildLeavesItsParentsAlone) {
    // Called before the fork, so the child starts with the parent's path in its memory and still
    // has to make its own.
    const std::string mine = ProcessTempDirectory();
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports its comparison through the pipe and the state of the parent's directory by
    // its exit code. It leaves with _exit, so it neither goes on with the remaining tests nor runs
    // the parent's exit handlers.
    if (child == 0) {
        ::close(pipefd[0]);
        const std::string theirs = ProcessTempDirectory();
        const char same = theirs == mine ? 1 : 0;
        (void)!::write(pipefd[1], &same, 1);
        platform::RemoveProcessTempDirectory();  // removes the child's own
        ::_exit(IsDir(mine) ? 0 : 3);
    }
    ::close(pipefd[1]);
    // Neither answer of the child, so a value that was not written cannot pass for one.
    char same = 2;
    ASSERT_EQ(::read(pipefd[0], &same, 1), 1);
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(same, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(IsDir(mine));
    platform::RemoveProcessTempDirectory();
}
