// The summary that add, set, remove, import, diff and restore print is the library's
// (change_summary.h), so that the editor's history words a change as admindb does.
#pragma once

#include "admin_changes.h"
#include "change_summary.h"

namespace cli {

using admin::AdminChange;
using admin::ChangeSummary;
using admin::DescribeChanges;
using admin::MatchByUniqueName;
using admin::Names;

} // namespace cli
