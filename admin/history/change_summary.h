// What differs between two administrator lists, in the words admindb prints after add, set, remove,
// import, diff and restore, and that the editor's history shows for a restore: one line per change,
// then a tally. The comparison and the words for one admin's change are change_summary's neighbours'
// (admin_changes.h, log_entry.h); every name is shown through their escape set.
#pragma once

#include <string>
#include <vector>

#include "admin_changes.h"
#include "admin_record.h"

namespace admin {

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
ChangeSummary DescribeChanges(const AdminTable& before, const AdminTable& after,
                              const std::vector<int>& beforeIndex);

// What restoring `version` over `current` would change, as "admindb diff @N" says it: the lines,
// then the tally or "no differences". Admins are matched by their names.
std::string RestoreDiffText(const AdminTable& current, const AdminTable& version);

// "kick ban": the permissions granted, in catalogue order; "all" when all are, "none" when none is.
std::string PermissionsText(const AdminTable& table, int index);

// "\"bob\" (#2)", or "\"bob\" (was #2)" with prefix "was ".
std::string AdminLabel(const AdminTable& table, int index, const char* numberPrefix = "");

} // namespace admin
