#pragma once

#include <QStringList>

#include <functional>
#include <vector>

namespace ondrel::cli {

// One sub-command: its name, how many arguments it takes, and what it does (returns the exit
// code; throws CliError for a failure to report).
struct Command
{
    const char *name;
    qsizetype argumentCount;
    std::function<int(const QStringList &arguments)> run;
};

const std::vector<Command> &commands();

int runTracks(const QStringList &arguments);
int runSearch(const QStringList &arguments);
int runScanCommand(const QStringList &arguments);

} // namespace ondrel::cli
