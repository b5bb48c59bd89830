// The admindb program: reads the command line, runs the chosen command and turns whatever happens
// into output, one-line messages and the exit status.
#pragma once

namespace cli {

// 0 done, 1 the command could not be done, 2 the command line was not understood. Nothing escapes
// as an exception.
int RunAdmindb(int argc, char** argv);

} // namespace cli
