#include "cli_commands.h"

namespace ondrel::cli {

const std::vector<Command> &commands()
{
    static const std::vector<Command> list{
        {"scan", 1, runScanCommand},
        {"tracks", 1, runTracks},
        {"search", 2, runSearch},
    };
    return list;
}

} // namespace ondrel::cli
