/*
 * Turns what a user typed into the zero-based index of an admin, and supplies the small edits made
 * at such an index. ResolveAdmin either returns a valid index or throws, so its result can go
 * straight to the setters, which do not check the range themselves. The setters compare with the
 * current value before they write. WarnAboutSharedName reads the table as it stands, so it belongs
 * after the edits.
 */
#include "editing.h"

#include <algorithm>

#include "cli_error.h"
#include "presentation.h"
#include "stored_text.h"

namespace cli {

using admin::AdminTable;
using admin::TextField;

namespace {

// Bytes outside A to Z pass unchanged, so only ASCII case differences make two names similar.
std::string AsciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Expects '#' followed by at least one digit, as ResolveAdmin has checked; std::stol would throw
// on anything without digits.
int ResolveNumber(const AdminTable& table, const std::string& ref)
{
    const std::string digits = ref.substr(1);
    // More than six digits become -1, which fails the range test below, so std::stol never sees a
    // number too large for a long.
    const long n = digits.size() > 6 ? -1 : std::stol(digits);
    // Shown numbers start at 1 and indexes at 0: "#3" gives 2, while "#0" is refused.
    if (n >= 1 && n <= table.adminCount)
        return static_cast<int>(n - 1);
    const std::string shown = ref.size() > 8 ? Quoted(ref) : ref;
    if (table.adminCount == 0)
        throw CommandFailure("there is no admin " + shown + ": the list is empty");
    if (table.adminCount == 1)
        throw CommandFailure("there is no admin " + shown + ": the list has 1 (#1)");
    throw CommandFailure("there is no admin " + shown + ": the list has " + std::to_string(table.adminCount) +
                         " (#1 to " + Number(table.adminCount - 1) + ")");
}

} // namespace

int ResolveAdmin(const AdminTable& table, const std::string& ref)
{
    // A '#' alone, or one followed by anything but digits, is looked up as a name. An admin whose
    // name is itself like "#12" can therefore be reached only by number.
    if (ref.size() > 1 && ref[0] == '#' &&
        std::all_of(ref.begin() + 1, ref.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return ResolveNumber(table, ref);

    const StoredText name = ToStored(TextField::Name, ref);
    std::vector<int> matches, similar;
    for (int i = 0; i < table.adminCount; ++i) {
        const std::string_view stored = table.GetText(i, TextField::Name);
        // Without stored bytes for the typed name nothing can match exactly, and the typed text
        // itself is compared for similar names. These only feed the error message and are never
        // chosen.
        if (name.bytes && stored == *name.bytes)
            matches.push_back(i);
        else if (AsciiLower(stored) == AsciiLower(name.bytes.value_or(ref)))
            similar.push_back(i);
    }
    if (matches.size() == 1)
        return matches.front();
    if (matches.size() > 1)
        throw CommandFailure(std::to_string(matches.size()) + " admins are named " + Quoted(ref) + ": " +
                             NumberList(matches) + "; give the number instead, e.g. '" +
                             Number(matches.front()) + "'");
    std::string message = "no admin is named " + Quoted(ref);
    if (!similar.empty()) {
        message += " (names are case-sensitive; similar: ";
        for (std::size_t k = 0; k < similar.size(); ++k)
            message += (k ? ", " : "") + QuotedStored(table.GetText(similar[k], TextField::Name)) + " " +
                       Number(similar[k]);
        message += ")";
    }
    throw CommandFailure(message);
}

std::unique_ptr<AdminTable> CopyOf(const AdminTable& table)
{
    auto copy = std::make_unique<AdminTable>();
    copy->adminCount = table.adminCount;
    // Only the slots in use are copied; those from adminCount on stay as the new table has them.
    std::copy(table.admins, table.admins + table.adminCount, copy->admins);
    return copy;
}

void SetPermissionIfDifferent(AdminTable& table, int index, int permission, bool granted)
{
    if (table.GetPermission(index, permission) != granted)
        table.SetPermission(index, permission, granted);
}

void SetPermissionsIfDifferent(AdminTable& table, int index,
                               const std::array<bool, admin::PermissionCount>& granted)
{
    for (int p = 0; p < admin::PermissionCount; ++p)
        SetPermissionIfDifferent(table, index, p, granted[static_cast<std::size_t>(p)]);
}

void SetTextIfDifferent(AdminTable& table, int index, TextField field, std::string_view bytes)
{
    if (table.GetText(index, field) != bytes)
        table.SetText(index, field, bytes);
}

void WarnAboutSharedName(const AdminTable& table, int index)
{
    const std::string_view name = table.GetText(index, TextField::Name);
    if (name.empty()) {
        Warn(Number(index) + " has an empty name; give its number to address it");
        return;
    }
    // The admin at index finds itself too, so one match means the name is unique.
    std::vector<int> same;
    for (int i = 0; i < table.adminCount; ++i) {
        if (table.GetText(i, TextField::Name) == name)
            same.push_back(i);
    }
    if (same.size() > 1)
        Warn(std::to_string(same.size()) + " admins are now named " + QuotedStored(name) + " (" +
             NumberList(same) + "); give the number to address one of them");
}

void AppendLines(std::string& out, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        out += line + "\n";
}

} // namespace cli
