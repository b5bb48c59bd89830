// Windows' own list control, for a list that holds no rows of its own (the window hands it the
// labels), reports a selection taken from the rows as taken from "every row" (-1) rather than from
// the row the user left. Here the control is told through its own message to clear the selection,
// as it does itself when the user moves on, and the window must commit the row left all the same.
// Windows only.
#include <wx/msw/wrapcctl.h>

#include "editor_fixture.h"

using namespace gui_test;
using testing_support::FileBytes;
using testing_support::RecordFields;

namespace {

const std::vector<RecordFields> kTwo = {{"Alice", "id-a", "pa", {1}}, {"Bob", "id-b", "pb", {2}}};

using NativeListTest = EditorTest;

TEST_F(NativeListTest, SelectionTakenFromEveryRowCommitsTheRowLeft)
{
    WriteAdminDb(FileBytes(kTwo));
    OpenEditor();
    ClickRow(1);
    TypeInto(IdEdit(), "id-b2");
    EventLog log;
    log.Watch(AdminList(), wxEVT_LIST_ITEM_DESELECTED);

    ListView_SetItemState(static_cast<HWND>(AdminList()->GetHandle()), -1, 0, LVIS_SELECTED);
    Settle();

    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"deselected 1"});
    EXPECT_FALSE(IdEdit()->IsEnabled());
    EXPECT_EQ(Table().GetText(1, admin::TextField::Id), "id-b2");
    ClickButton(Frame::ID_BUTTONWRITE);
    std::vector<RecordFields> expected = kTwo;
    expected[1].id = "id-b2";
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));
}

} // namespace
