// What the editor could not read at start-up is never replaced, a change that keeps the file's size
// and time is still a change, and a damaged file with a second hard link is kept beside it. Linux
// only: a FIFO behind a symbolic link, a file whose every read fails (/proc/self/mem), a time set
// back to the nanosecond and hard links are staged with POSIX calls.
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "editor_fixture.h"

using namespace gui_test;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::RecordFields;

namespace {

namespace fs = std::filesystem;

using FileSafetyPosixTest = EditorTest;

// What the editor could not read at start-up is never replaced, and the message says why.
TEST_F(FileSafetyPosixTest, WhatWasNotReadIsNeverReplaced)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"fifo behind a link",
         [](const fs::path& admindb) {
             ASSERT_EQ(::mkfifo((admindb.parent_path() / "pipe").c_str(), 0600), 0);
             fs::create_symlink("pipe", admindb);
         },
         "not a regular file"},
        // Root reads any file whatever its mode, so this stands for a file the system refuses to
        // read: this one fails every read with an I/O error.
        {"file that cannot be read",
         [](const fs::path& admindb) { fs::create_symlink("/proc/self/mem", admindb); },
         "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(AdminDbPath().parent_path() / "pipe");
        fs::remove(AdminDbPath());
        c.make(AdminDbPath());
        OpenEditor();
        EXPECT_EQ(AdminList()->GetItemCount(), 0);

        ShownMessageBox shown;
        wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), ExpectMessageBox(shown));
        ASSERT_TRUE(shown.shown);
        EXPECT_NE(shown.message.Find(c.why), wxNOT_FOUND) << shown.message;
        EXPECT_NE(shown.message.Find("The file was left as it was"), wxNOT_FOUND) << shown.message;
        EXPECT_EQ(shown.style & wxICON_MASK, wxICON_ERROR);
        EXPECT_TRUE(fs::is_symlink(AdminDbPath()));
        frame_->Destroy();
        WaitFor([&] { return !FrameAlive(); });
    }
}

// Another program flips one permission byte in place and sets the time back to the nanosecond: the
// size and time the editor saw are unchanged, yet it asks before replacing the file.
TEST_F(FileSafetyPosixTest, AChangeThatKeepsTheSizeAndTimeIsStillAsked)
{
    const std::vector<RecordFields> two = {{"Alice", "id-a", "pa", {1}}, {"Bob", "id-b", "pb", {2}}};
    WriteAdminDb(FileBytes(two));
    OpenEditor();
    ClickRow(1);
    TypeInto(IdEdit(), "id-b2");

    struct stat seen {};
    ASSERT_EQ(::stat(AdminDbPath().c_str(), &seen), 0);
    Bytes changed = ReadAdminDb();
    changed[4 + testing_support::kPermissionsOffset + 5] = 1; // Alice gains a permission
    const int fd = ::open(AdminDbPath().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, changed.data(), changed.size(), 0), static_cast<ssize_t>(changed.size()));
    ::close(fd);
    const timespec times[2] = {seen.st_atim, seen.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, AdminDbPath().c_str(), times, 0), 0);
    struct stat now {};
    ASSERT_EQ(::stat(AdminDbPath().c_str(), &now), 0);
    ASSERT_EQ(now.st_size, seen.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, seen.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, seen.st_mtim.tv_nsec);
    ASSERT_EQ(now.st_ino, seen.st_ino);

    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_TRUE(AdminDbIs(changed)) << "the other program's change is still there";
    EXPECT_EQ(IdEdit()->GetValue(), "id-b2");
}

// A damaged file with a second hard link is rewritten in place; the copy of it that the first Write
// keeps is named to the user all the same, and holds every byte of it.
TEST_F(FileSafetyPosixTest, ADamagedFileWithASecondLinkIsKeptAndTheCopyNamed)
{
    Bytes original = FileBytes(testing_support::NumberedRecords(3));
    original.push_back(7); // a byte after the last record
    WriteAdminDb(original);
    const fs::path folder = AdminDbPath().parent_path();
    fs::create_hard_link(AdminDbPath(), folder / "server-copy");
    OpenEditor();

    ShownMessageBox shown;
    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), ExpectMessageBox(shown));
    ASSERT_TRUE(shown.shown) << "the user is told where the damaged file is";
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("admindb.damaged-", 0) == 0)
            copies.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(shown.message.Find(copies.front()), wxNOT_FOUND) << shown.message;
    EXPECT_EQ(testing_support::ReadBytes(folder / copies.front()), original);
    EXPECT_EQ(fs::hard_link_count(AdminDbPath()), 2u) << "written in place";
    EXPECT_EQ(testing_support::ReadBytes(folder / "server-copy"),
              FileBytes(testing_support::NumberedRecords(3)));
}

} // namespace
