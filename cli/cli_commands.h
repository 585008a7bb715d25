#pragma once

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace ondrel::cli {

// One sub-command: its name, how many positional arguments it takes, and what it does (returns
// the exit code; throws CliError for a failure to report). `options` names the "--name VALUE"
// options the command requires, given anywhere on the line; run() receives their values first,
// in the order listed here, then the positional arguments.
struct Command
{
    const char *name;
    qsizetype argumentCount;
    std::function<int(const QStringList &arguments)> run;
    std::vector<const char *> options = {};
};

// The arguments after the command name rearranged for run(): the values of `command.options`
// in their order, then the positional arguments. None when an option is missing, repeated,
// unknown or without a value, or the count of positional arguments is wrong.
std::optional<QStringList> commandArguments(const Command &command, const QStringList &given);

const std::vector<Command> &commands();

int runTracks(const QStringList &arguments);
int runSearch(const QStringList &arguments);
int runScanCommand(const QStringList &arguments);

// Account: the login, and the encryption's master password (standard input).
int runLogin(const QStringList &arguments);
int runLogout(const QStringList &arguments);
int runUnlock(const QStringList &arguments);

// Vaults and sync of a folder, with the player's controllers.
int runVaults(const QStringList &arguments);
int runVaultCreate(const QStringList &arguments);
int runLink(const QStringList &arguments);
int runUnlink(const QStringList &arguments);
int runSync(const QStringList &arguments);
int runStatus(const QStringList &arguments);

// Library edits, recorded for sync as the player's own.
int runPlaylists(const QStringList &arguments);
int runPlaylistCreate(const QStringList &arguments);
int runPlaylistRename(const QStringList &arguments);
int runPlaylistAdd(const QStringList &arguments);
int runPlaylistRemove(const QStringList &arguments);
int runPlaylistDelete(const QStringList &arguments);
int runTrackDelete(const QStringList &arguments);

// Recovery: work on encrypted blobs, names and metadata with the master password read from
// standard input (never the command line).
int runDecryptBlob(const QStringList &arguments);
int runEncryptBlob(const QStringList &arguments);
int runContentId(const QStringList &arguments);
int runDecryptName(const QStringList &arguments);
int runEncryptName(const QStringList &arguments);
int runDecryptMetadata(const QStringList &arguments);
int runEncryptMetadata(const QStringList &arguments);

} // namespace ondrel::cli
