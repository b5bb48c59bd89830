// "admindb" as the programs use it: read, checked, and written with the history of what each write
// replaces. Each job has its own file: the format (admin_format.h), loading and change detection
// (admin_load.h), the safe save (safe_save.h) and the history (history.h, history_writer.h).
#pragma once

#include <cstddef>
#include <string>

#include "admin_format.h"
#include "admin_load.h"
#include "history.h"
#include "safe_save.h"

namespace admin {

// The failure in words, without the file's name: "no new file could be made beside it
// (Permission denied)".
std::string DescribeSaveFailure(const SaveResult& result);

// Replaces the file at path with the table as ReplaceFile does, and keeps the file it replaces as
// a version in the history folder beside it, as `history` says.
SaveResult SaveAdminFile(const AdminTable& table, const std::string& path = AdminFileName,
                         const SaveOptions& options = {},
                         const HistorySetting& history = HistorySetting::FromEnvironment());

// The same, for bytes already serialised.
SaveResult SaveFileBytes(const std::string& path, const unsigned char* data, std::size_t size,
                         const SaveOptions& options = {},
                         const HistorySetting& history = HistorySetting::FromEnvironment());

} // namespace admin
