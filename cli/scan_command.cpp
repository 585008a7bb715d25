#include "cli_commands.h"
#include "cli_storage.h"

#include "state/library_controller.h"

#include <QElapsedTimer>

namespace ondrel::cli {

// Opens the folder as the player does (which runs its first, unforced scan), then runs one
// forced scan. Prints what the two changed together: "files" listed by the forced scan, the
// tracks "added", "updated" and marked "missing", and the wall time in "ms".
int runScanCommand(const QStringList &arguments)
{
    CliStorage storage(arguments.at(0));
    state::LibraryController &library = storage.library();
    state::LibraryController::ScanSummary total;
    QObject::connect(&library, &state::LibraryController::scanCompleted, &library,
                     [&total](const state::LibraryController::ScanSummary &scan) {
                         total.files = scan.files;
                         total.added += scan.added;
                         total.updated += scan.updated;
                         total.missing += scan.missing;
                     });
    QElapsedTimer elapsed;
    elapsed.start();
    storage.open();
    bool forcedScanRan = false;
    QObject::connect(&library, &state::LibraryController::scanCompleted, &library,
                     [&forcedScanRan](const state::LibraryController::ScanSummary &) { forcedScanRan = true; });
    runToCompletion(library.rescan(true));
    if (!forcedScanRan)
        throw CliError("The scan of " + storage.folder().toStdString() + " failed (see the messages above)");

    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    result["files"] = total.files;
    result["added"] = total.added;
    result["updated"] = total.updated;
    result["missing"] = total.missing;
    result["ms"] = elapsed.elapsed();
    printJsonLine(result);
    return 0;
}

} // namespace ondrel::cli
