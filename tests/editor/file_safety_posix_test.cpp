// What the editor could not read at start-up is never replaced. Linux only: a FIFO behind a
// symbolic link and a file whose every read fails (/proc/self/mem) cannot be staged on Windows.
#include <sys/stat.h>

#include <functional>

#include "editor_fixture.h"

using namespace gui_test;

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

} // namespace
