#pragma once

#include "models/track.h"
#include "state/provider_container.h"

#include <QString>
#include <QCoroTask>

#include <nlohmann/json.hpp>
#include <memory>
#include <stdexcept>

class QTemporaryDir;

namespace ondrel::state {
class LibraryController;
}

namespace ondrel::cli {

// A failure to report on stderr with a non-zero exit.
class CliError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Opens a folder as a storage exactly as the player does (same controllers, same database,
// same scan), with a private, throwaway per-user folder so the user's registry is never read
// or written.
class CliStorage
{
public:
    explicit CliStorage(QString folder);
    ~CliStorage();

    // Opens the folder and its library (which runs its first scan). Throws CliError for a
    // missing folder, one whose metadata folder cannot be written, or a failed scan.
    void open();

    state::ProviderContainer &container() { return *m_container; }
    state::LibraryController &library();
    QString folder() const { return m_folder; }

private:
    QString m_folder;
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    std::unique_ptr<state::ProviderContainer> m_container;
};

// Runs the event loop until the task completes; rethrows its exception.
void runToCompletion(QCoro::Task<> task);

// One track as a JSON object: the record's fields under their names, times as ISO-8601 UTC.
nlohmann::ordered_json trackJson(const models::Track &track);
// Writes one compact JSON object and a line feed to stdout.
void printJsonLine(const nlohmann::ordered_json &value);

} // namespace ondrel::cli
