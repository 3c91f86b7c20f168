/*
 * Exercises OutputFile against a real directory. Opening gives a descriptor on a temporary beside
 * the destination, the test writes to it and closes it, and then commit, abandon or the destructor
 * decides which file remains. Devices and pipes take the other path and are written in place. Most
 * checks compare the exact set of names left in a Scratch directory, so a forgotten temporary
 * fails the test as surely as wrong contents do.
 */
#include "base/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A fresh directory per test, removed with everything in it.
class Scratch {
public:
    Scratch() {
        std::string pattern = ::testing::TempDir() + "duxo_output_file_XXXXXX";
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer that
        // data() gives.
        path_ = mkdtemp(pattern.data());
    }
    ~Scratch() {
        // names() returns a finished set, so deleting does not disturb a directory that is still
        // being read. Subdirectories are not descended into, so one with files in it would stay
        // behind.
        for (const std::string& name : names()) std::remove((path_ + "/" + name).c_str());
        ::rmdir(path_.c_str());
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::set<std::string> names() const {
        std::set<std::string> found;
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") found.insert(name);
            }
            closedir(dir);
        }
        return found;
    }

private:
    std::string path_;
};

void put_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string file_bytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
        std::fclose(f);
    }
    return bytes;
}

// Makes a single write call, so a short write counts as a failure and is not continued.
bool write_all(int fd, const std::string& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

enum class Ending { Commit, Abandon, Destroy };

TEST(OutputFile, OnlyACommitReplacesTheDestinationAndNoTemporaryStays) {
    struct Case {
        Ending ending;
        bool existing;
    };
    const Case cases[] = {{Ending::Commit, true},  {Ending::Commit, false}, {Ending::Abandon, true},
                          {Ending::Abandon, false}, {Ending::Destroy, true}, {Ending::Destroy, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ending " << static_cast<int>(c.ending) << " existing " << c.existing);
        Scratch dir;
        const std::string destination = dir / "plan.dxf";
        if (c.existing) put_file(destination, "an older conversion\n");
        {
            // The inner block ends the object's life before the directory is inspected. For
            // Ending::Destroy the destructor is the only thing that cleans up.
            OutputFile output;
            int fd = output.open(destination);
            ASSERT_GE(fd, 0);
            EXPECT_FALSE(output.writes_directly());
            // Written under another name until the end.
            EXPECT_NE(output.temporary_path(), destination);
            // An older destination plus the temporary makes two names; without the older file
            // there is only the temporary.
            EXPECT_EQ(dir.names().size(), c.existing ? 2u : 1u);
            // file_bytes gives an empty string for a file that cannot be opened, so the same check
            // covers a destination that does not exist yet.
            EXPECT_EQ(file_bytes(destination), c.existing ? "an older conversion\n" : "");
            EXPECT_TRUE(write_all(fd, "0\nEOF\n"));
            ::close(fd);
            if (c.ending == Ending::Commit) {
                EXPECT_TRUE(output.commit());
            } else if (c.ending == Ending::Abandon) {
                output.abandon();
            }
        }
        // After a commit the destination exists in both cases. After the other endings it exists
        // only if it did before, with its old bytes.
        const bool replaced = c.ending == Ending::Commit;
        std::set<std::string> expected;
        if (replaced || c.existing) expected.insert("plan.dxf");
        EXPECT_EQ(dir.names(), expected);
        if (replaced || c.existing) {
            EXPECT_EQ(file_bytes(destination), replaced ? "0\nEOF\n" : "an older conversion\n");
        }
    }
}

TEST(OutputFile, TheTemporaryLivesBesideTheDestinationWithTheUmasksPermissions) {
    Scratch dir;
    const std::string destination = dir / "plan.dwg";
    put_file(destination, "old");
    ::chmod(destination.c_str(), 0600);
    // The mask belongs to the whole process, so it is put back right after the open, before an
    // assertion can leave the test.
    mode_t saved = ::umask(027);
    OutputFile output;
    int fd = output.open(destination);
    ::umask(saved);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string& temporary = output.temporary_path();
    // Everything before the last slash must agree, which puts both names in one directory.
    EXPECT_EQ(temporary.substr(0, temporary.rfind('/')), destination.substr(0, destination.rfind('/')));
    ASSERT_TRUE(output.commit());
    struct stat info {};
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    // 0666 without the bits of 027 is 0640. The 0600 of the replaced file is not carried over.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(OutputFile, DestinationsThatCannotBeWrittenAreRefusedWithTheirReason) {
    Scratch dir;
    ASSERT_EQ(::mkdir((dir / "drawings").c_str(), 0777), 0);
    struct Case {
        std::string destination;
        int reason;
    };
    // The first path lacks its parent directory; the second names a directory that exists.
    const Case cases[] = {{dir / "nodir/out.dwg", ENOENT}, {dir / "drawings", EISDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        OutputFile output;
        // Cleared so that a value left by an earlier call cannot pass for the reason.
        errno = 0;
        EXPECT_EQ(output.open(c.destination), -1);
        EXPECT_EQ(errno, c.reason);
        EXPECT_FALSE(output.is_open());
    }
    // A refused open must not leave a temporary behind either.
    EXPECT_EQ(dir.names(), std::set<std::string>{"drawings"});
    EXPECT_EQ(::rmdir((dir / "drawings").c_str()), 0);
}

TEST(OutputFile, DevicesAndPipesAreWrittenDirectly) {
    OutputFile null_device;
    int fd = null_device.open("/dev/null");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(null_device.writes_directly());
    EXPECT_TRUE(null_device.temporary_path().empty());
    ::close(fd);
    EXPECT_TRUE(null_device.commit());

    Scratch dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader comes first because opening a pipe for writing waits until someone reads it.
    // O_NONBLOCK lets this open return although there is no writer yet.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OutputFile pipe_output;
    fd = pipe_output.open(fifo);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(pipe_output.writes_directly());
    EXPECT_TRUE(write_all(fd, "EOF\n"));
    ::close(fd);
    // Eight zero bytes, of which four are overwritten, so the text stays terminated for the
    // comparison below.
    char back[8] = {};
    EXPECT_EQ(::read(reader, back, sizeof back), 4);
    EXPECT_EQ(std::string(back), "EOF\n");
    ::close(reader);
    // With direct writing there is no temporary to remove, and the pipe itself must survive.
    pipe_output.abandon();
    EXPECT_EQ(dir.names(), std::set<std::string>{"pipe"});
}

TEST(OutputFile, ASymbolicLinkStaysALinkAndTheFileItNamesIsReplaced) {
    Scratch dir;
    put_file(dir / "real.dxf", "old");
    // The relative target is resolved from the link's own directory, not from the working
    // directory.
    ASSERT_EQ(::symlink("real.dxf", (dir / "link.dxf").c_str()), 0);
    OutputFile output;
    int fd = output.open(dir / "link.dxf");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_all(fd, "new"));
    ::close(fd);
    ASSERT_TRUE(output.commit());
    struct stat info {};
    // lstat describes the link itself; stat would follow it and hide a link that had been replaced
    // by a file.
    ASSERT_EQ(::lstat((dir / "link.dxf").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(file_bytes(dir / "real.dxf"), "new");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"link.dxf", "real.dxf"}));
}

TEST(OutputFile, AMovedOutputIsCommittedByItsNewOwnerOnly) {
    Scratch dir;
    const std::string destination = dir / "plan.dxf";
    OutputFile first;
    int fd = first.open(destination);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_all(fd, "moved"));
    ::close(fd);
    OutputFile second;
    second = std::move(first);
    first.abandon();  // owns nothing any more
    EXPECT_TRUE(second.commit());
    EXPECT_EQ(file_bytes(destination), "moved");
    EXPECT_EQ(dir.names(), std::set<std::string>{"plan.dxf"});
}

TEST(OutputFile, AnEndingSignalRemovesTheTemporaryAndEndsTheProgramBySignal) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        Scratch dir;
        const std::string destination = dir / "plan.dwg";
        put_file(destination, "an older conversion");
        // The statement runs in a child process, so the signal spares the test program. Exit codes
        // 2 and 3 stand for a failed preparation and for a signal that did not end the child;
        // neither satisfies KilledBySignal. _Exit runs no destructors, so it cannot remove the
        // temporary in their place.
        EXPECT_EXIT(
            {
                OutputFile output;
                int fd = output.open(destination);
                if (fd < 0 || !write_all(fd, std::string(1 << 16, 'x'))) std::_Exit(2);
                std::raise(signal_number);
                std::_Exit(3);
            },
            ::testing::KilledBySignal(signal_number), "");
        EXPECT_EQ(dir.names(), std::set<std::string>{"plan.dwg"});
        EXPECT_EQ(file_bytes(destination), "an older conversion");
    }
}

TEST(OutputFile, ANameNoLongerOpenIsLeftAloneByTheSignalCleanup) {
    Scratch dir;
    OutputFile output;
    int fd = output.open(dir / "plan.dxf");
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Copied, because the name is needed after abandon.
    const std::string temporary = output.temporary_path();
    output.abandon();
    // Another program's file under that name now.
    put_file(temporary, "not ours");
    output_file_remove_temporaries();
    EXPECT_EQ(file_bytes(temporary), "not ours");

    OutputFile live;
    fd = live.open(dir / "other.dxf");
    ASSERT_GE(fd, 0);
    ::close(fd);
    output_file_remove_temporaries();
    // The same cleanup does remove a temporary that is still open, so the first file was spared
    // because its output had ended.
    EXPECT_NE(::access(live.temporary_path().c_str(), F_OK), 0);
    // Abandoning must also cope with a temporary that is already gone.
    live.abandon();
    std::remove(temporary.c_str());
    EXPECT_TRUE(dir.names().empty());
}

}  // namespace
