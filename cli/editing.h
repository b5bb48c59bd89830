// What the commands that find and change admins share: naming an admin, changing a record only
// where its meaning changes, and the warning about names used twice.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin_record.h"

namespace cli {

// "#N" (as list numbers admins) or an exact name; throws CommandFailure naming what was not found,
// or the numbers to use when several admins share the name.
int ResolveAdmin(const admin::AdminTable& table, const std::string& ref);

std::unique_ptr<admin::AdminTable> CopyOf(const admin::AdminTable& table);

// Sets a permission's byte only when its meaning changes, so that a byte other than 0 or 1 that
// the command does not touch survives.
void SetPermissionIfDifferent(admin::AdminTable& table, int index, int permission, bool granted);
// The same for every permission: granted or not, as `granted` says.
void SetPermissionsIfDifferent(admin::AdminTable& table, int index,
                               const std::array<bool, admin::PermissionCount>& granted);
void SetTextIfDifferent(admin::AdminTable& table, int index, admin::TextField field, std::string_view bytes);

// Warns when the admin at index now has an empty name or one that another admin has.
void WarnAboutSharedName(const admin::AdminTable& table, int index);

// The lines of a summary, each followed by a line feed.
void AppendLines(std::string& out, const std::vector<std::string>& lines);

} // namespace cli
