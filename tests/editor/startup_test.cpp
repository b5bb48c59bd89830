#include "editor_fixture.h"

using namespace gui_test;
using testing_support::FileBytes;

TEST_F(EditorTest, SmokeClickRowShowsRecord)
{
    WriteAdminDb(FileBytes({{"Alice", "id-a", "pa", {1}}, {"Bob", "id-b", "pb", {2}}}));
    OpenEditor();
    ClickRow(1);
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_EQ(NameEdit()->GetValue(), "Bob");
    TypeInto(IdEdit(), "xyz");
    EXPECT_EQ(IdEdit()->GetValue(), "xyz");
    ClickButton(Frame::ID_BUTTONWRITE);
    const auto bytes = ReadAdminDb();
    ASSERT_EQ(bytes.size(), 4u + 2 * 98);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[4 + 98 + 21])), "xyz");
    ClickPermissionBox(5);
    EXPECT_TRUE(PermissionList()->IsChecked(5));
    RequestClose();
    EXPECT_FALSE(FrameAlive());
}
