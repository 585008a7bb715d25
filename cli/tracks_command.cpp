/*
 * Prints the library's tracks as one JSON line each, in the order the opened storage's state holds
 * them.
 */
#include "cli_commands.h"
#include "cli_storage.h"

#include "state/library_controller.h"

namespace ondrel::cli {

int runTracks(const QStringList &arguments)
{
    CliStorage storage(arguments.at(0));
    storage.open();
    for (const models::Track &track : storage.library().state().tracks)
        printJsonLine(trackJson(track));
    return 0;
}

} // namespace ondrel::cli
