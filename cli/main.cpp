// admindb: the administrator file of a game server, from a shell.
#include "app.h"
#include "file_system.h"

int main(int argc, char** argv)
{
    // A write over the file size limit then fails instead of killing the process, so the
    // temporary file is removed and the old file stays as it was.
    admin::fs::ReportFileSizeLimitAsError();
    return cli::RunAdmindb(argc, argv);
}
