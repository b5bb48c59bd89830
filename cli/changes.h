// What differs between two administrator lists, in admindb's words: the summary that add, set,
// remove, import, diff and restore print. The comparison and the words for one
// admin's change are the library's (admin_changes.h, log_entry.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin_changes.h"
#include "admin_record.h"
#include "log_entry.h"

namespace cli {

using admin::AdminChange;
using admin::MatchByUniqueName;
using admin::Names;

struct ChangeSummary {
    std::vector<std::string> lines; // one per change, removals first, then the new list in order
    int added = 0;
    int removed = 0;
    int changed = 0; // records with at least one field changed
    bool reordered = false;
    // The stored names of the admins added, removed and changed, in the order of the lines.
    std::vector<std::string> addedNames, removedNames, changedNames;
    std::vector<AdminChange> changes; // one per changed admin, in the same order

    bool Empty() const { return added == 0 && removed == 0 && changed == 0 && !reordered; }
    // "1 added, 2 changed" or "no changes".
    std::string Tally() const;
};

// beforeIndex[j] is the record of `before` that record j of `after` continues, or -1 when it is
// new; records of `before` that nothing continues were removed.
ChangeSummary DescribeChanges(const admin::AdminTable& before, const admin::AdminTable& after,
                              const std::vector<int>& beforeIndex);

} // namespace cli
