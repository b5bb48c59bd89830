// admindb as a whole process, where only a POSIX system can set the scene: FIFOs, /dev/full and
// /dev/zero, a file size limit, another user, arguments that are not UTF-8 or longer than a
// Windows command line holds, and the address-space limit every run gets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "admindb_bytes.h"
#include "command_case.h"
#include "sandbox_posix.h"

namespace cli_test {
namespace {

// Writes to /dev/full fail with "no space left on device". The admin file itself is readable, so
// the failure can come only from the output, and a lost export must not end with status 0.
const std::vector<Case> kPosixStreams = {
    Case("ExportToAFullDisk")
        .File(TrioBytes())
        .Args({"export"})
        .OutputTo("/dev/full")
        .Exit(1)
        .Err("cannot write to standard output"),
};
// The test body for these cases is the TEST_P of the CommandLine suite in admindb_cli_test.cpp.
// The prefix keeps the names apart from the suite's other instantiations.
INSTANTIATE_TEST_SUITE_P(PosixStreams, CommandLine, testing::ValuesIn(kPosixStreams), CaseName);

// A FIFO or pipe given as a file is read to its end, however late and slowly its writer writes.
class SlowWriter {
  public:
    // The FIFO is made before the constructor returns, so a command started afterwards finds it.
    // The thread starts last, when every member it reaches through `this` is initialised.
    SlowWriter(fs::path fifo, std::string text) : fifo_(std::move(fifo))
    {
        if (::mkfifo(fifo_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        thread_ = std::thread([this, text = std::move(text)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the reader is waiting by now
            // Opening a FIFO for writing blocks until somebody opens it for reading, so the thread
            // gets past this line only once the command has opened its input.
            const int fd = ::open(fifo_.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            // Two writes with a pause between them give the reader a short first read. A reader
            // that took this for the end would lose the second half.
            const std::size_t half = text.size() / 2;
            written_ = ::write(fd, text.data(), half) == static_cast<ssize_t>(half);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            written_ = written_ && ::write(fd, text.data() + half, text.size() - half) ==
                                       static_cast<ssize_t>(text.size() - half);
            ::close(fd);
        });
    }
    // Destroying a std::thread that is still joinable ends the whole process, so the thread is
    // joined here even when a test leaves early.
    ~SlowWriter() { Written(); }
    SlowWriter(const SlowWriter&) = delete;
    SlowWriter& operator=(const SlowWriter&) = delete;
    // Joining comes first: it makes the thread's last write to written_ visible here. Later calls,
    // the destructor's among them, skip the join and return the same answer. Call it after the
    // run, since the thread waits for a reader.
    bool Written()
    {
        if (thread_.joinable())
            thread_.join();
        return written_;
    }

  private:
    fs::path fifo_;
    std::thread thread_;
    bool written_ = false;
};

TEST(SlowPipe, ImportReadsAFifoToItsEnd)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    SlowWriter writer(box.Work() / "fifo", R"([{"name":"alice","id":"A-1","permissions":["kick"]}])");
    const RunResult r = box.Run({"import", "fifo", "--dry-run", "--replace"});
    EXPECT_TRUE(writer.Written());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("changed  \"alice\" (#1): permissions revoked ban"));
}

// Here the FIFO is opened as the child's standard input and not by a name on its command line. The
// text is the trio without its last record, hence the one removal, carol.
TEST(SlowPipe, StandardInputFromAFifo)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    SlowWriter writer(box.Root() / "fifo", Text(Edited(Trio(), [](auto& r) { r.pop_back(); })));
    RunOptions options;
    options.inputPath = (box.Root() / "fifo").string();
    const RunResult r = box.Run({"diff", "-"}, options);
    EXPECT_TRUE(writer.Written());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "removed  \"carol\" (was #3)\n1 removed\n");
}

TEST(SlowPipe, DiffReadsAFifo)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    SlowWriter writer(box.Work() / "fifo", Text(TrioBytes()));
    const RunResult r = box.Run({"diff", "fifo"});
    EXPECT_TRUE(writer.Written());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "no differences\n");
}

// ---------------------------------------------------------------------------------------------
// A write that fails leaves the file as it was

TEST(FailedWrite, FileSizeLimitLeavesFileIntact)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    // Big enough for the output pipes to be unaffected (they are not files), too small for the save.
    RunOptions options;
    // Three records take 4 + 98 x 3 = 298 bytes, which is under the limit, and a fourth makes 396,
    // which is over it. The save therefore fails part of the way through its output.
    options.inChild = FileSizeLimit(300);
    const RunResult r = box.Run({"add", "dave"}, options);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("could not write \"admindb\""));
    EXPECT_THAT(r.err, HasSubstr("it is unchanged"));
    EXPECT_TRUE(SameBytes(box.Read("admindb"), TrioBytes()));
    // The half-written new file must be gone too, not only the old one kept.
    EXPECT_EQ(box.Files(), std::set<std::string>{"admindb"});
}

TEST(FailedWrite, ReadOnlyDirectoryLeavesFileIntact)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    const bool root = ::geteuid() == 0;
    RunOptions options;
    if (root) {
        // Root is not held back by a directory's permission bits, so the child has to run as
        // another user for them to count.
        options.inChild = RunningAs(test_os::Identity{});
        // Read and execute without write lets others enter the directory and open the file, but
        // not create one beside it.
        options.program = ShareWithOtherUsers(box, fs::perms::owner_read | fs::perms::owner_exec |
                                                       fs::perms::group_read | fs::perms::group_exec |
                                                       fs::perms::others_read | fs::perms::others_exec);
    }
    options.input = "pw\n";
    // The three commands share one sandbox. As each must leave the bytes alone, the next starts
    // from the same list. Only the second reads the password line.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "dave"}, std::vector<std::string>{"set", "bob", "--password-stdin"},
          std::vector<std::string>{"remove", "alice"}}) {
        SCOPED_TRACE(args.front());
        const RunResult r = box.Run(args, options);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr("no new file could be made beside it (Permission denied)"));
        EXPECT_TRUE(SameBytes(box.Read("admindb"), TrioBytes()));
    }
    EXPECT_EQ(box.Files(), std::set<std::string>{"admindb"});
}

// Someone who may read the file but not write it is told so, and who may: not the turn file, which
// is what the system refused.
TEST(FailedWrite, AUserWhoMayNotWriteIsToldWhoMay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    Sandbox box;
    // The owner's writes: a write to a file that is there leaves the turn file beside it.
    ASSERT_EQ(box.Run({"add", "alice"}).exitCode, 0);
    ASSERT_EQ(box.Run({"add", "bob"}).exitCode, 0);
    ASSERT_EQ(::chmod((box.Work() / "admindb").c_str(), 0644), 0);
    const Bytes before = box.Read("admindb");
    RunOptions options;
    options.inChild = RunningAs(test_os::Identity{});
    options.program =
        ShareWithOtherUsers(box, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const RunResult r = box.Run({"add", "dave"}, options);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.err,
              "admindb: you may not write \"admindb\" (owner root, mode 0644); run admindb as its owner "
              "or with sudo, or have its owner let a group you are in write it; nothing was written\n");
    EXPECT_THAT(r.err, Not(HasSubstr("turn")));
    EXPECT_TRUE(SameBytes(box.Read("admindb"), before));
}

// The scene for a run as another user ("nobody"), who may reach the working directory with
// `folder`'s permissions; only root can set it.
std::function<bool(Sandbox&, RunOptions&)> AnotherUserIn(fs::perms folder)
{
    return [folder](Sandbox& box, RunOptions& options) {
        if (::geteuid() != 0)
            return false;
        options.inChild = RunningAs(test_os::Identity{});
        options.program = ShareWithOtherUsers(box, folder);
        return true;
    };
}

constexpr fs::perms kReadAndSearch = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

// Someone who may not write the file's folder is told so, and how he still can, as when he may not
// write the file: not only what the system refused.
const std::vector<Case> kPosixOtherUsers = {
    Case("AUserWhoMayNotWriteTheFolderIsToldWhoMay")
        .File(TrioBytes())
        .Args({"add", "dave"})
        .Scene(AnotherUserIn(kReadAndSearch))
        .Exit(1)
        .Err(
            "admindb: could not write \"admindb\": you may not write its folder (owner root, mode 0555), so "
            "no "
            "new file could be made beside it (Permission denied); run admindb as the folder's owner or with "
            "sudo, or have its owner let a group you are in write it; it is unchanged\n"),
};
INSTANTIATE_TEST_SUITE_P(PosixOtherUsers, CommandLine, testing::ValuesIn(kPosixOtherUsers), CaseName);

// Hostile input that only a POSIX system can give: arguments that are not UTF-8, input without
// end, arguments longer than a Windows command line (32767 characters).
const std::vector<Case> kPosixHostile = {
    Case("AddRefusesInvalidUtf8").File(TrioBytes()).Args({"add", "a\xFF"}).Exit(1).Err("not valid UTF-8"),
    Case("ReasonNotUtf8").File(TrioBytes()).Args({"undo", "--reason", "caf\xE9"}).Exit(2).Err("not UTF-8"),
    Case("ErrorEscapesBytesThatAreNotUtf8")
        .File(TrioBytes())
        .Args({"show", "a\xFF"})
        .Exit(1)
        .Err(R"(no admin is named "a\xFF")"),
    Case("CheckJsonOfAPathThatIsNotUtf8")
        .With("bad\xFF", Text(TrioBytes()))
        .Args({"--file", "bad\xFF", "check", "--json"})
        .Out("\"file\": \"bad\xEF\xBF\xBD\""),
    Case("MissingPathThatIsNotUtf8")
        .Args({"--file", "bad\xFF", "check", "--json"})
        .Exit(1)
        .Err(R"(cannot read "bad\xFF": No such file or directory)"),
    Case("PasswordFromEndlessInput")
        .File(TrioBytes())
        .Args({"add", "x", "--password-stdin"})
        .InputFrom("/dev/zero")
        .Exit(1)
        .Err("the line is longer than 1024 bytes"),
    Case("ImportFromEndlessInput")
        .File(TrioBytes())
        .Args({"import", "-"})
        .InputFrom("/dev/zero")
        .Exit(1)
        .Err("standard input is larger than 4 MiB"),
    Case("LongNameQuotedAsAPrefix")
        .File(TrioBytes())
        .Args({"add", std::string(120000, 'x')})
        .Exit(1)
        .Err("name \"" + std::string(40, 'x') + "\"... is 120000 bytes as stored")
        .ErrAtMost(300),
    Case("LongUnknownNameQuotedAsAPrefix")
        .File(TrioBytes())
        .Args({"remove", std::string(120000, 'y')})
        .Exit(1)
        .Err("no admin is named \"" + std::string(40, 'y') + "\"...")
        .ErrAtMost(300),
    Case("LongNumberQuotedAsAPrefix")
        .File(TrioBytes())
        .Args({"show", "#" + std::string(100000, '9')})
        .Exit(1)
        .Err("there is no admin \"#999")
        .ErrAtMost(300),
    Case("LongPermissionQuotedAsAPrefix")
        .File(TrioBytes())
        .Args({"add", "x", "--grant", std::string(100000, 'k')})
        .Exit(2)
        .Err("unknown permission \"kkkk")
        .ErrAtMost(1000),
};
// The long arguments stay below the 128 KiB that Linux usually allows for one argument. Messages
// quote just the start of them, 40 characters in the name cases, which keeps standard error within
// the stated bound: 120000 letters give at most 300 bytes.
INSTANTIATE_TEST_SUITE_P(PosixHostile, CommandLine, testing::ValuesIn(kPosixHostile), CaseName);

// A shell takes the program's place and reports the limit it inherited. `ulimit -v` counts in KiB,
// hence the division by 1024.
TEST(AddressSpaceLimit, EveryRunIsUnderIt)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer needs more address space than any limit allows";
    // The limit the cases above rely on, as the child sees it, in KiB.
    Sandbox box;
    RunOptions options;
    options.program = "/bin/sh";
    const RunResult r = box.Run({"-c", "ulimit -v"}, options);
    EXPECT_EQ(r.out, std::to_string(kAddressSpaceLimit / 1024) + "\n");
}

} // namespace
} // namespace cli_test
