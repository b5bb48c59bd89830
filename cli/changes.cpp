/*
 * Compares two admin tables record by record and puts the differences into words. The caller
 * supplies an index that gives, for each record after, the record it was before, or a negative
 * number for a new one; MatchByUniqueName can make such an index from the Names of both tables.
 * DescribeChanges follows it and gathers lines, names and counts in a ChangeSummary, which Tally
 * shortens to a phrase. Passwords are told only as set, absent or changed.
 */
#include "changes.h"

#include <unordered_map>

#include "presentation.h"

namespace cli {

using admin::AdminTable;
using admin::PermissionCount;
using admin::PermissionNames;
using admin::TextField;

namespace {

// What differs between record i of before and record j of after, and a "changed  ..." line for
// each field.
AdminChange DescribeChange(const AdminTable& before, int i, const AdminTable& after, int j,
                           std::vector<std::string>& lines)
{
    AdminChange change;
    change.before = i;
    change.after = j;
    const std::string prefix = "changed  " + AdminLabel(after, j) + ": ";
    for (const TextField field : {TextField::Name, TextField::Id}) {
        const std::string_view was = before.GetText(i, field);
        const std::string_view now = after.GetText(j, field);
        if (was == now)
            continue;
        // The list of fields is also the sign of a change: DescribeChanges counts the record only
        // when it is not empty.
        change.fields.push_back(admin::FieldLabel(field));
        lines.push_back(prefix + std::string(admin::FieldLabel(field)) + " " + QuotedStored(was) + " -> " +
                        QuotedStored(now));
    }
    for (int p = 0; p < PermissionCount; ++p) {
        const bool was = before.GetPermission(i, p);
        // The old value decides the list: a permission held before was revoked, one not held
        // before was granted.
        if (was != after.GetPermission(j, p))
            (was ? change.revoked : change.granted).push_back(PermissionNames[p]);
    }
    // Both lists share one line, as in "permissions granted kick; revoked ban"; the semicolon
    // appears only when there are both.
    if (!change.granted.empty() || !change.revoked.empty()) {
        change.fields.push_back("permissions");
        std::string line = prefix + "permissions";
        if (!change.granted.empty())
            line += " granted " + SpaceSeparated(change.granted);
        if (!change.granted.empty() && !change.revoked.empty())
            line += ";";
        if (!change.revoked.empty())
            line += " revoked " + SpaceSeparated(change.revoked);
        lines.push_back(std::move(line));
    }
    // The values are compared, but the line says only that they differ, so neither gets into the
    // output.
    if (before.GetText(i, TextField::Password) != after.GetText(j, TextField::Password)) {
        change.fields.push_back("password");
        lines.push_back(prefix + "password changed");
    }
    return change;
}

// Tells whether the new record has a password, not what it is.
std::string AddedLine(const AdminTable& after, int j)
{
    const bool hasPassword = !after.GetText(j, TextField::Password).empty();
    return "added    " + AdminLabel(after, j) + ": id " + QuotedStored(after.GetText(j, TextField::Id)) +
           ", " + (hasPassword ? "password set" : "no password") + ", permissions " +
           PermissionsText(after, j);
}

} // namespace

// The result holds views, not copies: the text that GetText refers to must outlive them.
std::vector<std::string_view> Names(const AdminTable& table)
{
    std::vector<std::string_view> names;
    names.reserve(static_cast<std::size_t>(table.adminCount));
    for (int i = 0; i < table.adminCount; ++i)
        names.push_back(table.GetText(i, TextField::Name));
    return names;
}

// Gives, for each name in after, its index in before, or -1. A name that occurs twice on either
// side matches nothing, since its records cannot be told apart: before {a, b, b} and after {b, a}
// give {-1, 0}.
std::vector<int> MatchByUniqueName(const std::vector<std::string_view>& before,
                                   const std::vector<std::string_view>& after)
{
    // Index of the only record with a name, or -2 once a second one turns up.
    const auto onlyIndex = [](const std::vector<std::string_view>& names) {
        std::unordered_map<std::string_view, int> index;
        index.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            // emplace leaves an existing entry alone and returns it, so a second or later sighting
            // ends up here with -2 in place of the index.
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
        const auto it = beforeIndex.find(after[j]);
        // The lookup with at cannot throw, because afterIndex was built from these same names.
        if (it != beforeIndex.end() && it->second >= 0 && afterIndex.at(after[j]) >= 0)
            match[j] = it->second;
    }
    return match;
}

// Parts that are zero are left out: "2 added, 1 removed, order changed".
std::string ChangeSummary::Tally() const
{
    if (Empty())
        return "no changes";
    std::string out;
    const auto part = [&](int n, const char* what) {
        if (n == 0)
            return;
        out += out.empty() ? "" : ", ";
        out += std::to_string(n) + " " + what;
    };
    part(added, "added");
    part(removed, "removed");
    part(changed, "changed");
    if (reordered)
        out += out.empty() ? "order changed" : ", order changed";
    return out;
}

// beforeIndex needs one entry for each record of after, and an entry that is not negative must be
// a valid index into before.
ChangeSummary DescribeChanges(const AdminTable& before, const AdminTable& after,
                              const std::vector<int>& beforeIndex)
{
    ChangeSummary summary;
    // A record of before that no entry points to was removed. Marking them all first lets the
    // removed lines come out in the old order, ahead of the rest.
    std::vector<bool> continued(static_cast<std::size_t>(before.adminCount), false);
    for (int j = 0; j < after.adminCount; ++j) {
        if (beforeIndex[static_cast<std::size_t>(j)] >= 0)
            continued[static_cast<std::size_t>(beforeIndex[static_cast<std::size_t>(j)])] = true;
    }
    for (int i = 0; i < before.adminCount; ++i) {
        if (!continued[static_cast<std::size_t>(i)]) {
            summary.lines.push_back("removed  " + AdminLabel(before, i, "was "));
            summary.removedNames.emplace_back(before.GetText(i, admin::TextField::Name));
            ++summary.removed;
        }
    }

    int lastBefore = -1;
    for (int j = 0; j < after.adminCount; ++j) {
        const int i = beforeIndex[static_cast<std::size_t>(j)];
        if (i < 0) {
            summary.lines.push_back(AddedLine(after, j));
            summary.addedNames.emplace_back(after.GetText(j, admin::TextField::Name));
            ++summary.added;
            continue;
        }
        // The order changed when a kept record stood before the one kept just ahead of it: indices
        // 0, 2, 1 set this, while 0, 2 with record 1 removed do not. New records are skipped above
        // and have no say.
        if (i < lastBefore)
            summary.reordered = true;
        lastBefore = i;
        AdminChange change = DescribeChange(before, i, after, j, summary.lines);
        if (!change.fields.empty()) {
            summary.changedNames.emplace_back(after.GetText(j, admin::TextField::Name));
            summary.changes.push_back(std::move(change));
            ++summary.changed;
        }
    }
    if (summary.reordered)
        summary.lines.push_back("order changed");
    return summary;
}

} // namespace cli
