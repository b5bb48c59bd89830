// The editing tests' records and fixture, shared with the ones that need POSIX
// (editing_posix_test.cpp).
#pragma once

#include "editor_fixture.h"

#include <string>
#include <vector>

namespace editing_test {

using gui_test::Frame;
using gui_test::Marks;

using testing_support::RecordFields;

// Row order matters here: the tests address these records by index and step between neighbours
// with the arrow keys. The last field lists the granted permissions, so Bob holds only 2, and
// clicking boxes 0 and 2 on his row leaves {0}. The initials A to D also matter, because a test
// types other letters into the list and expects no row to be selected.
inline const std::vector<RecordFields> kFour = {
    {"Alice", "id-a", "pa", {1, 4}},
    {"Bob", "id-b", "pb", {2}},
    {"Carol", "id-c", "pc", {}},
    {"Dave", "id-d", "pd", {30}},
};

class EditingTest : public gui_test::EditorTest {
  protected:
    void ExpectRecord(int index, const RecordFields& r, const std::string& where)
    {
        EXPECT_EQ(Table().GetText(index, admin::TextField::Name), r.name) << where << ", record " << index;
        EXPECT_EQ(Table().GetText(index, admin::TextField::Id), r.id) << where << ", record " << index;
        EXPECT_EQ(Table().GetText(index, admin::TextField::Password), r.password)
            << where << ", record " << index;
        // All permissions are compared, not just the granted ones, so a stray extra permission
        // fails too.
        std::vector<bool> stored;
        for (int p = 0; p < admin::PermissionCount; ++p)
            stored.push_back(Table().GetPermission(index, p));
        EXPECT_EQ(stored, Marks(r.granted)) << where << ", record " << index;
    }

    void ExpectTable(const std::vector<RecordFields>& records, const std::string& where)
    {
        // On a count mismatch this returns from the helper before any record is indexed; the
        // calling test itself carries on.
        ASSERT_EQ(Table().adminCount, static_cast<int>(records.size())) << where;
        for (std::size_t i = 0; i < records.size(); ++i)
            ExpectRecord(static_cast<int>(i), records[i], where);
    }
};

} // namespace editing_test
