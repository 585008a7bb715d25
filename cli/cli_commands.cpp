/*
 * Holds the table of sub-commands and turns the words given after a command name into the list its
 * function indexes by position. commandArguments() checks those words against the option names and
 * the count in the table row, so a function may rely on the length and order of its list.
 */
#include "cli_commands.h"

namespace ondrel::cli {

const std::vector<Command> &commands()
{
    // The order of names in a row's last element fixes the list run() gets: decrypt-blob finds the
    // salt at 0, the content id at 1 and its two positional arguments at 2 and 3.
    static const std::vector<Command> list{
        {"scan", 1, runScanCommand},
        {"tracks", 1, runTracks},
        {"search", 2, runSearch},
        {"login", 1, runLogin},
        {"logout", 0, runLogout},
        {"unlock", 0, runUnlock},
        {"vaults", 0, runVaults},
        {"vault-create", 1, runVaultCreate},
        {"link", 2, runLink},
        {"unlink", 1, runUnlink},
        {"sync", 1, runSync},
        {"status", 1, runStatus},
        {"playlists", 1, runPlaylists},
        {"playlist-create", 2, runPlaylistCreate},
        {"playlist-rename", 3, runPlaylistRename},
        {"playlist-add", 3, runPlaylistAdd},
        {"playlist-remove", 3, runPlaylistRemove},
        {"playlist-delete", 2, runPlaylistDelete},
        {"track-delete", 2, runTrackDelete},
        {"decrypt-blob", 2, runDecryptBlob, {"--salt", "--content-id"}},
        {"encrypt-blob", 2, runEncryptBlob, {"--salt", "--content-id"}},
        {"content-id", 1, runContentId, {"--salt"}},
        {"decrypt-name", 1, runDecryptName, {"--salt", "--playlist-uid"}},
        {"encrypt-name", 1, runEncryptName, {"--salt", "--playlist-uid"}},
        {"decrypt-metadata", 2, runDecryptMetadata, {"--salt", "--track-uid"}},
        {"encrypt-metadata", 1, runEncryptMetadata, {"--salt", "--track-uid"}},
    };
    return list;
}

std::optional<QStringList> commandArguments(const Command &command, const QStringList &given)
{
    QStringList values(static_cast<qsizetype>(command.options.size()));
    // An empty value is accepted, so an empty slot can't show that an option is missing; these
    // flags do.
    std::vector<bool> seen(command.options.size(), false);
    QStringList positional;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString &argument = given.at(i);
        // A command without options takes every argument as it is (a search for "--x").
        if (command.options.empty() || !argument.startsWith(QLatin1String("--"))) {
            positional.append(argument);
            continue;
        }
        std::size_t index = 0;
        while (index < command.options.size() && argument != QLatin1String(command.options[index]))
            ++index;
        // The unknown name is tested first because seen[index] would be out of range for it.
        if (index == command.options.size() || seen[index] || i + 1 >= given.size())
            return std::nullopt;
        seen[index] = true;
        // Stepping over the value here keeps one that begins with "--" from being read as an
        // option.
        values[static_cast<qsizetype>(index)] = given.at(++i);
    }
    for (const bool s : seen)
        if (!s)
            return std::nullopt;
    if (positional.size() != command.argumentCount)
        return std::nullopt;
    return values + positional;
}

} // namespace ondrel::cli
