// Closing the window, by its "Close" button or by a close request, destroys it at once, without
// asking and without writing: edits not written with "Write to file" are lost.
#include "desktop.h"
#include "editor_fixture.h"

using namespace gui_test;
using testing_support::FileBytes;

namespace {

enum class CloseBy { Button, FrameClose, WindowManager };

struct CloseCase {
    const char* name;
    CloseBy how;
    bool withFile;
    friend std::ostream& operator<<(std::ostream& os, const CloseCase& c) { return os << c.name; }
};

class Closing : public EditorTest, public ::testing::WithParamInterface<CloseCase> {
  protected:
    void CloseWindow(CloseBy how)
    {
        switch (how) {
        case CloseBy::Button: ClickButton(Frame::ID_BUTTONCLOSE); break;
        case CloseBy::FrameClose: frame_->Close(); break;
        case CloseBy::WindowManager:
            ASSERT_EQ(desktop::ShownWindowCount(), 1u);
            ASSERT_TRUE(desktop::RequestClose(frame_));
            break;
        }
    }
};

TEST_P(Closing, DestroysTheWindowAndWritesNothing)
{
    const CloseCase& c = GetParam();
    if (c.withFile)
        WriteAdminDb(
            FileBytes({{"Zed", "id-z", "pz", {1}}, {"alpha", "id-a", "pa", {}}, {"Mike", "", "", {}}}));
    const auto before = SnapshotDirectory(AdminDbPath().parent_path());
    OpenEditor();

    // Edits both committed in memory (row 1, left for row 0) and still in the buffer (row 0), or,
    // without a file, an admin added and edited.
    if (c.withFile) {
        ClickRow(1);
        TypeInto(NameEdit(), "renamed");
        ClickCheckBox(4);
        ClickRow(0);
        ASSERT_EQ(Table().GetText(1, admin::TextField::Name), "renamed");
    } else {
        ClickButton(Frame::ID_BUTTONADD);
        ASSERT_EQ(Table().adminCount, 1);
    }
    TypeInto(IdEdit(), "changed-id");
    ClickCheckBox(7);
    ASSERT_TRUE(PermissionList()->IsChecked(7));

    CloseWindow(c.how);
    EXPECT_TRUE(WaitFor([this] { return !FrameAlive(); })) << "the window is still there";
    Settle(100);
    EXPECT_EQ(desktop::ShownWindowCount(), 0u);
    EXPECT_EQ(SnapshotDirectory(AdminDbPath().parent_path()), before);
}

const CloseCase kCloseCases[] = {
    {"CloseButton", CloseBy::Button, true},
    {"CloseButtonWithoutFile", CloseBy::Button, false},
    {"FrameClose", CloseBy::FrameClose, true},
    {"WindowManagerRequest", CloseBy::WindowManager, true},
    {"WindowManagerRequestWithoutFile", CloseBy::WindowManager, false},
};

INSTANTIATE_TEST_SUITE_P(Window, Closing, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
