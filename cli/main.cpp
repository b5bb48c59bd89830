// admindb: the administrator file of a game server, from a shell.
#include "app.h"
#include "console.h"

int main(int argc, char** argv)
{
    cli::console::Prepare();
    return cli::RunAdmindb(cli::console::Arguments(argc, argv));
}
