/*
 * Compares two administrator tables and reports which records were added, removed, changed or
 * moved. CompareLists first settles which old record each new one continues, from the caller's
 * mapping or through Names and MatchByUniqueName, then hands the pairs whose bytes differ to
 * CompareAdmins. Records are reported by index, so a result has meaning only beside the two tables
 * it came from.
 */
#include "admin_changes.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace admin {

std::vector<std::string_view> Names(const AdminTable& table)
{
    std::vector<std::string_view> names;
    names.reserve(static_cast<std::size_t>(table.adminCount));
    for (int i = 0; i < table.adminCount; ++i)
        names.push_back(table.GetText(i, TextField::Name));
    return names;
}

std::vector<int> MatchByUniqueName(const std::vector<std::string_view>& before,
                                   const std::vector<std::string_view>& after)
{
    // Index of the only record with a name, or -2 once a second one turns up.
    const auto onlyIndex = [](const std::vector<std::string_view>& names) {
        // The keys are views of the caller's characters, which must stay in place while the map is
        // used.
        std::unordered_map<std::string_view, int> index;
        index.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto [it, added] = index.emplace(names[i], static_cast<int>(i));
            if (!added)
                it->second = -2;
        }
        return index;
    };
    const auto beforeIndex = onlyIndex(before);
    const auto afterIndex = onlyIndex(after);

    std::vector<int> match(after.size(), -1);
    for (std::size_t j = 0; j < after.size(); ++j) {
        // With A, B, B before and B, A, C after, the match is -1, 0, -1: B is marked -2 in the old
        // index and C is not in it. The at() call cannot throw, since afterIndex was built from
        // these same names.
        const auto it = beforeIndex.find(after[j]);
        if (it != beforeIndex.end() && it->second >= 0 && afterIndex.at(after[j]) >= 0)
            match[j] = it->second;
    }
    return match;
}

bool AdminChange::Has(std::string_view field) const
{
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

AdminChange CompareAdmins(const AdminTable& before, int i, const AdminTable& after, int j)
{
    AdminChange change;
    change.before = i;
    change.after = j;
    change.name = after.GetText(j, TextField::Name);
    // An admin whose old name was empty leaves `was` empty even when renamed, so the label in
    // `fields` is what records the rename.
    if (before.GetText(i, TextField::Name) != change.name) {
        change.fields.emplace_back(FieldLabel(TextField::Name));
        change.was = before.GetText(i, TextField::Name);
    }
    if (before.GetText(i, TextField::Id) != after.GetText(j, TextField::Id)) {
        change.fields.emplace_back(FieldLabel(TextField::Id));
        change.id.emplace(before.GetText(i, TextField::Id), after.GetText(j, TextField::Id));
    }
    // The same bytes are the same permissions: most admins of a write are left as they were.
    const bool samePermissions = std::memcmp(before.admins[i].permissions, after.admins[j].permissions,
                                             sizeof before.admins[i].permissions) == 0;
    for (int p = 0; p < PermissionCount && !samePermissions; ++p) {
        const bool was = before.GetPermission(i, p);
        if (was != after.GetPermission(j, p))
            (was ? change.revoked : change.granted)
                .emplace_back(PermissionNames[static_cast<std::size_t>(p)]);
    }
    if (!change.granted.empty() || !change.revoked.empty())
        change.fields.emplace_back("permissions");
    if (before.GetText(i, TextField::Password) != after.GetText(j, TextField::Password))
        change.fields.emplace_back(FieldLabel(TextField::Password));
    return change;
}

ListChanges CompareLists(const AdminTable& before, const AdminTable& after, const std::vector<int>& continues)
{
    // A mapping that does not fit the new list is not trusted: the names decide.
    const bool fits = continues.size() == static_cast<std::size_t>(after.adminCount);
    const std::vector<int> matched = fits ? continues : MatchByUniqueName(Names(before), Names(after));
    ListChanges changes;
    std::vector<bool> continued(static_cast<std::size_t>(before.adminCount), false);
    for (int j = 0; j < after.adminCount; ++j) {
        const int i = matched[static_cast<std::size_t>(j)];
        // This range test has to agree with the one in the loop below: an index outside the old
        // list continues nothing here and makes its record an added one there.
        if (i >= 0 && i < before.adminCount)
            continued[static_cast<std::size_t>(i)] = true;
    }
    for (int i = 0; i < before.adminCount; ++i) {
        if (!continued[static_cast<std::size_t>(i)])
            changes.removed.push_back(i);
    }
    int lastBefore = -1;
    for (int j = 0; j < after.adminCount; ++j) {
        const int i = matched[static_cast<std::size_t>(j)];
        if (i < 0 || i >= before.adminCount) {
            changes.added.push_back(j);
            continue;
        }
        // Matches 0, 2, 1 set the flag, because 1 comes after 2; matches 1, 2 do not, so removing
        // record 0 is no reordering. The test stands before the byte comparison so that moved but
        // otherwise identical records count too.
        if (i < lastBefore)
            changes.reordered = true;
        lastBefore = i;
        if (std::memcmp(&before.admins[i], &after.admins[j], RecordSize) == 0)
            continue;
        AdminChange change = CompareAdmins(before, i, after, j);
        // Records can differ in bytes without any field differing, as with permission bytes 1 and
        // 2, which both count as granted.
        if (change.Changed())
            changes.changed.push_back(std::move(change));
    }
    return changes;
}

} // namespace admin
