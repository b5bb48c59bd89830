// What differs between two administrator lists, admin by admin: which admins a new list continues,
// which it adds and removes, and for each that continues the fields that differ. The one comparison
// for everything that tells a change (admindb's summaries, the write log); the wording is theirs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admin_record.h"

namespace admin {

// The stored names of the admins, in list order.
std::vector<std::string_view> Names(const AdminTable& table);

// For each name in `after`, the index in `before` of the record with the same name, or -1 when the
// name is not exactly once in each list. Names are compared as stored bytes.
std::vector<int> MatchByUniqueName(const std::vector<std::string_view>& before,
                                   const std::vector<std::string_view>& after);

// What changed in one admin that continues: its place in each list, its name (and the one it had,
// when it was renamed), the labels of the fields that differ ("name", "id", "permissions",
// "password", in that order), its id before and after when that changed, and the permissions
// granted and revoked, in catalogue order. Names and ids are stored bytes; never the passwords
// themselves. The one model of a change, for the summaries and the write log alike.
struct AdminChange {
    int before = -1, after = -1; // -1 when it was read back from the write log
    std::string name;            // after the change
    std::string was;             // before it, when it was renamed
    std::vector<std::string> fields;
    std::optional<std::pair<std::string, std::string>> id;
    std::vector<std::string> granted, revoked;

    bool Changed() const { return !fields.empty(); }
    bool Has(std::string_view field) const;
    bool Renamed() const { return Has("name") || !was.empty(); }
};

// Record i of `before` against record j of `after`.
AdminChange CompareAdmins(const AdminTable& before, int i, const AdminTable& after, int j);

struct ListChanges {
    std::vector<int> removed;         // indices in `before`, in its order
    std::vector<int> added;           // indices in `after`, in its order
    std::vector<AdminChange> changed; // admins with a field changed, in the order of `after`
    bool reordered = false;           // admins that continue are in another order

    bool Empty() const { return removed.empty() && added.empty() && changed.empty() && !reordered; }
};

// continues[j] is the record of `before` that record j of `after` continues, or -1 when it is new;
// records of `before` that nothing continues were removed. Empty (or not one per admin of `after`):
// admins are matched by their names (MatchByUniqueName).
ListChanges CompareLists(const AdminTable& before, const AdminTable& after,
                         const std::vector<int>& continues = {});

} // namespace admin
