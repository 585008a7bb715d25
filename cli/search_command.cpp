#include "cli_commands.h"
#include "cli_storage.h"

#include "state/library_controller.h"
#include "state/providers.h"
#include "state/search_query_provider.h"
#include "state/search_results_provider.h"

#include <QEventLoop>

namespace ondrel::cli {

int runSearch(const QStringList &arguments)
{
    CliStorage storage(arguments.at(0));
    storage.open();
    const QString query = arguments.at(1);

    // The player's own search path: the query text entry and the results controller with its
    // worker thread. The results arrive after the index is in place and the debounce expired.
    auto &results = storage.container().read(state::searchResultsProvider);
    auto &text = storage.container().read(state::searchQueryProvider);
    QEventLoop loop;
    QObject::connect(&results, &state::SearchResultsController::searchCompleted, &loop, &QEventLoop::quit);
    text.setText(query);
    if (!query.trimmed().isEmpty())
        loop.exec();
    for (const models::Track &track : results.state().tracks)
        printJsonLine(trackJson(track));
    for (const models::Playlist &playlist : results.state().playlists) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["playlist"] = playlist.id;
        o["name"] = playlist.name.toStdString();
        printJsonLine(o);
    }
    return 0;
}

} // namespace ondrel::cli
