// admindb as a whole process where only Windows sets the scene: another program holding the admin
// file open (the game server reading it, an editor, a scanner) while a change replaces it.
#include <windows.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "command_case.h"
#include "sandbox.h"

namespace cli_test {
namespace {

// The file held open the way another program would, with the given sharing, until released.
class HeldOpen {
  public:
    HeldOpen(const fs::path& path, DWORD share)
        : handle_(::CreateFileW(path.wstring().c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
    }
    ~HeldOpen() { Release(); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    void Release()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

TEST(HeldByAnotherProgram, AReaderThatSharesOnlyReadingKeepsTheFileAsItWas)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    HeldOpen server(box.Work() / "admindb", FILE_SHARE_READ);
    const RunResult r = box.Run({"add", "dave"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("could not write \"admindb\""));
    EXPECT_THAT(r.err, HasSubstr("in use by another program"));
    EXPECT_THAT(r.err, HasSubstr("it is unchanged"));
    server.Release();
    EXPECT_TRUE(SameBytes(box.Read("admindb"), TrioBytes()));
    EXPECT_EQ(box.Files(), std::set<std::string>{"admindb"}) << "no temporary file is left behind";
    // Nothing is left that blocks the next change either.
    EXPECT_EQ(box.Run({"add", "dave"}).exitCode, 0);
    EXPECT_TRUE(SameBytes(box.Read("admindb"), Edited(Trio(), [](auto& records) {
                              records.push_back({"dave", "", "", {}});
                          })));
}

TEST(HeldByAnotherProgram, AReaderThatLetsGoWithinTheWaitLetsTheSaveThrough)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    auto server = std::make_unique<HeldOpen>(box.Work() / "admindb", FILE_SHARE_READ);
    std::thread letGo([&server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server->Release();
    });
    const RunResult r = box.Run({"remove", "bob"});
    letGo.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(SameBytes(box.Read("admindb"),
                          Edited(Trio(), [](auto& records) { records.erase(records.begin() + 1); })));
}

// Whether a rename may replace a file open with every sharing flag depends on the Windows version
// (newer ones allow it, Wine does not): either way the user gets the whole change or the whole old
// file, told which, and nothing left beside it.
TEST(HeldByAnotherProgram, AReaderThatSharesEverythingSeesNoHalfWrite)
{
    Sandbox box;
    box.Write("admindb", TrioBytes());
    HeldOpen reader(box.Work() / "admindb", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    const RunResult r = box.Run({"set", "carol", "--grant", "ban"});
    reader.Release();
    const Bytes changed = Edited(Trio(), [](auto& records) { records[2].granted.push_back(kBan); });
    if (r.exitCode == 0) {
        EXPECT_TRUE(SameBytes(box.Read("admindb"), changed));
    } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr("in use by another program"));
        EXPECT_TRUE(SameBytes(box.Read("admindb"), TrioBytes()));
    }
    EXPECT_EQ(box.Files(), std::set<std::string>{"admindb"});
}

} // namespace
} // namespace cli_test
