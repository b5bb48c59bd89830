// The commands of admindb, one place each: SetupX declares command X and its options on the
// application and runs it, through a CLI11 callback, when the command line chooses it. A command
// does all its checking before it writes, and either leaves what to print in the session or throws
// CommandFailure / UsageFailure with nothing written.
#pragma once

#include <CLI/CLI.hpp>

#include "command_line.h"

namespace cli {

void SetupList(CLI::App& app, Session& session);
void SetupShow(CLI::App& app, Session& session);
void SetupAdd(CLI::App& app, Session& session);
void SetupSet(CLI::App& app, Session& session);
void SetupRemove(CLI::App& app, Session& session);
void SetupCheck(CLI::App& app, Session& session);
void SetupExport(CLI::App& app, Session& session);
void SetupImport(CLI::App& app, Session& session);
void SetupDiff(CLI::App& app, Session& session);
void SetupHistory(CLI::App& app, Session& session);
// "log [ADMIN]": the write log, newest first.
void SetupLog(CLI::App& app, Session& session);
// "restore @N" and "undo" (restore @1).
void SetupRestore(CLI::App& app, Session& session);
// "help [COMMAND]": the same text as --help.
void SetupHelp(CLI::App& app, Session& session);
// Hidden: "completion", the words of the command line for the bash completion, and "manual", the
// manual page in roff; both read the definitions above, so neither can drift from them.
void SetupCompletion(CLI::App& app, Session& session);
void SetupManual(CLI::App& app, Session& session);

} // namespace cli
