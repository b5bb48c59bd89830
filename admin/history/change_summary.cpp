/*
 * Turns the difference between two administrator lists into printable lines, name lists and
 * counts. CompareLists finds the differences; DescribeChanges then reports the removals and walks
 * the new list once, merging additions and changes into its order. RestoreDiffText runs the same
 * path with records paired by name and joins the lines into one text. Removed records are labelled
 * by their place in the old list, the others by their place in the new one.
 */
#include "change_summary.h"

#include "log_entry.h"

namespace admin {

namespace {

// Indexes count from 0 in the table but from 1 for the reader: index 0 gives "#1".
std::string Number(int index)
{
    return "#" + std::to_string(index + 1);
}

// A "changed  ..." line for each field that differs.
void ChangeLines(const AdminTable& after, const AdminChange& change, std::vector<std::string>& lines)
{
    const std::string prefix = "changed  " + AdminLabel(after, change.after) + ": ";
    for (const std::string& words : ChangeWords(change))
        lines.push_back(prefix + words);
}

std::string AddedLine(const AdminTable& after, int j)
{
    // The line tells whether a password is stored, without showing its bytes.
    const bool hasPassword = !after.GetText(j, TextField::Password).empty();
    return "added    " + AdminLabel(after, j) + ": id " + QuotedStoredText(after.GetText(j, TextField::Id)) +
           ", " + (hasPassword ? "password set" : "no password") + ", permissions " +
           PermissionsText(after, j);
}

} // namespace

std::string ChangeSummary::Tally() const
{
    if (Empty())
        return "no changes";
    std::string out;
    const auto part = [&](int n, const char* what) {
        // Counts of zero are left out, so the separator has to depend on what was written before.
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

ChangeSummary DescribeChanges(const AdminTable& before, const AdminTable& after,
                              const std::vector<int>& beforeIndex)
{
    ListChanges changes = CompareLists(before, after, beforeIndex);
    ChangeSummary summary;
    for (const int i : changes.removed) {
        summary.lines.push_back("removed  " + AdminLabel(before, i, "was "));
        summary.removedNames.emplace_back(before.GetText(i, TextField::Name));
    }
    // The new list in order: what was added and what changed, as they come.
    auto added = changes.added.begin();
    auto changed = changes.changed.begin();
    // The merge needs both lists in ascending order of their index in the new list. Only the front
    // entry of either is compared with j, so one out of place would hold up everything behind it.
    for (int j = 0; j < after.adminCount; ++j) {
        if (added != changes.added.end() && *added == j) {
            summary.lines.push_back(AddedLine(after, j));
            summary.addedNames.emplace_back(after.GetText(j, TextField::Name));
            ++added;
        } else if (changed != changes.changed.end() && changed->after == j) {
            ChangeLines(after, *changed, summary.lines);
            summary.changedNames.emplace_back(after.GetText(j, TextField::Name));
            ++changed;
        }
    }
    summary.added = static_cast<int>(changes.added.size());
    summary.removed = static_cast<int>(changes.removed.size());
    summary.changed = static_cast<int>(changes.changed.size());
    // This comes after the loop and the count, because moving the vector away leaves nothing
    // dependable to read in changes.changed.
    summary.changes = std::move(changes.changed);
    summary.reordered = changes.reordered;
    if (summary.reordered)
        summary.lines.push_back("order changed");
    return summary;
}

std::string RestoreDiffText(const AdminTable& current, const AdminTable& version)
{
    // The current list is the "before" side, so an "added" line names an admin that restoring
    // would bring back.
    const ChangeSummary summary =
        DescribeChanges(current, version, MatchByUniqueName(Names(current), Names(version)));
    std::string out;
    for (const std::string& line : summary.lines)
        out += line + "\n";
    // An empty summary gets its own wording here, as Tally would say "no changes".
    out += summary.Empty() ? "no differences\n" : summary.Tally() + "\n";
    return out;
}

std::string PermissionsText(const AdminTable& table, int index)
{
    std::string out;
    int granted = 0;
    for (int p = 0; p < PermissionCount; ++p) {
        if (!table.GetPermission(index, p))
            continue;
        out += (out.empty() ? "" : " ") + std::string(PermissionNames[p]);
        ++granted;
    }
    if (granted == 0)
        return "none";
    // The count decides rather than the text: with 31 granted, the list of names is dropped for
    // "all".
    return granted == PermissionCount ? "all" : out;
}

std::string AdminLabel(const AdminTable& table, int index, const char* numberPrefix)
{
    return QuotedStoredText(table.GetText(index, TextField::Name)) + " (" + numberPrefix + Number(index) +
           ")";
}

} // namespace admin
