// What differs between two administrator lists, told by name and field: the summary that add,
// set, remove, import and diff print.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin_record.h"

namespace cli {

// For each name in `after`, the index in `before` of the record with the same name, or -1 when the
// name is not exactly once in each list. Names are compared as stored bytes.
std::vector<int> MatchByUniqueName(const std::vector<std::string_view>& before,
                                   const std::vector<std::string_view>& after);

std::vector<std::string_view> Names(const admin::AdminTable& table);

// What changed in one admin that continues: its place in each list, the labels of the fields that
// differ ("name", "id", "permissions", "password"), and the permissions granted and revoked.
struct AdminChange {
    int before = -1, after = -1;
    std::vector<std::string_view> fields;
    std::vector<std::string_view> granted, revoked;
};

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
