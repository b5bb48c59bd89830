// admindb: the administrator file of a game server, from a shell.
#include <csignal>

#include "app.h"

int main(int argc, char** argv)
{
    // A write over the file size limit then fails with EFBIG instead of killing the process, so the
    // temporary file is removed and the old file stays as it was.
    std::signal(SIGXFSZ, SIG_IGN);
    return cli::RunAdmindb(argc, argv);
}
