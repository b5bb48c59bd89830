// The admindb program: reads the command line, runs the chosen command and turns whatever happens
// into output, one-line messages and the exit status.
#pragma once

#include <string>
#include <vector>

namespace cli {

// 0 done, 1 the command could not be done, 2 the command line was not understood. Nothing escapes
// as an exception. args are the words after the program's name, in UTF-8.
int RunAdmindb(const std::vector<std::string>& args);

} // namespace cli
