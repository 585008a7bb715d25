// ondrel-cli: works on a music folder the way the player does, without touching the user's
// registry of storages.
//
//   ondrel-cli scan FOLDER            opens the folder, runs a forced scan, prints
//                                     {"files","added","updated","missing","ms"}
//   ondrel-cli tracks FOLDER          one JSON object per track, newest added first
//   ondrel-cli search FOLDER QUERY    matching tracks, then {"playlist":id,"name":...}
//
// The player's account and sync, headless (a server, a NAS box); global options go first:
//   ondrel-cli [--home DIR] [--server URL] COMMAND ...
//   --home DIR     the per-user folder (settings and secure store namespace) instead of the
//                  usual one: two folders are two devices on one machine
//   --server URL   the sync service address, saved in the per-user folder for later commands
//   login EMAIL    requests a sign-in code and reads it from standard input
//   logout
//   unlock         reads the master password from standard input and remembers it
//   vaults, vault-create NAME
//   link FOLDER VAULT_ID, unlink FOLDER
//   sync FOLDER    one full attempt; prints the final sync state, exit 0 only for "upToDate";
//                  on a terminal, progress (files and bytes up and down) on stderr
//   status FOLDER
//   playlists FOLDER and the edits playlist-create, playlist-rename, playlist-add,
//   playlist-remove, playlist-delete, track-delete (recorded for sync like the player's)
//
// Recovery when every device is lost but the service's blobs (or a backup) remain; the master
// password is read from standard input:
//   ondrel-cli decrypt-blob --salt SALT_B64 --content-id HEX BLOB OUT
//   ondrel-cli content-id --salt SALT_B64 FILE
//   ondrel-cli decrypt-name --salt SALT_B64 --playlist-uid UID TEXT
//   ondrel-cli decrypt-metadata --salt SALT_B64 --track-uid UID CIPHERTEXT NONCE
// and the way back: encrypt-blob (FILE OUT), encrypt-name (NAME), encrypt-metadata (JSON).
#include "cli_commands.h"
#include "cli_session.h"
#include "cli_storage.h"

#include <QCoreApplication>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <iostream>

namespace {

void usage()
{
    std::cerr << "usage: ondrel-cli [--home DIR] [--server URL] COMMAND ARGUMENTS\n"
                 "  ondrel-cli scan FOLDER\n"
                 "  ondrel-cli tracks FOLDER\n"
                 "  ondrel-cli search FOLDER QUERY\n"
                 "  ondrel-cli login EMAIL          (the code is read from standard input)\n"
                 "  ondrel-cli logout\n"
                 "  ondrel-cli unlock               (the master password is read from standard input)\n"
                 "  ondrel-cli vaults\n"
                 "  ondrel-cli vault-create NAME\n"
                 "  ondrel-cli link FOLDER VAULT_ID\n"
                 "  ondrel-cli unlink FOLDER\n"
                 "  ondrel-cli sync FOLDER\n"
                 "  ondrel-cli status FOLDER\n"
                 "  ondrel-cli playlists FOLDER\n"
                 "  ondrel-cli playlist-create FOLDER NAME\n"
                 "  ondrel-cli playlist-rename FOLDER PLAYLIST NAME\n"
                 "  ondrel-cli playlist-add FOLDER PLAYLIST TRACK_PATH\n"
                 "  ondrel-cli playlist-remove FOLDER PLAYLIST TRACK_PATH\n"
                 "  ondrel-cli playlist-delete FOLDER PLAYLIST\n"
                 "  ondrel-cli track-delete FOLDER TRACK_PATH\n"
                 "  ondrel-cli decrypt-blob --salt SALT_B64 --content-id HEX BLOB OUT\n"
                 "  ondrel-cli encrypt-blob --salt SALT_B64 --content-id HEX FILE OUT\n"
                 "  ondrel-cli content-id --salt SALT_B64 FILE\n"
                 "  ondrel-cli decrypt-name --salt SALT_B64 --playlist-uid UID TEXT\n"
                 "  ondrel-cli encrypt-name --salt SALT_B64 --playlist-uid UID NAME\n"
                 "  ondrel-cli decrypt-metadata --salt SALT_B64 --track-uid UID CIPHERTEXT NONCE\n"
                 "  ondrel-cli encrypt-metadata --salt SALT_B64 --track-uid UID JSON\n"
                 "The recovery commands read the master password from standard input.\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ondrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Ondrel"));
    std::setlocale(LC_NUMERIC, "C");
    // The library's progress lines are for the player's console, not for this tool's output.
    qputenv("QT_LOGGING_RULES", QByteArrayLiteral("ondrel.*.debug=false;ondrel.*.info=false"));

    QStringList args = QCoreApplication::arguments().mid(1);
    std::optional<ondrel::cli::GlobalOptions> global = ondrel::cli::takeGlobalOptions(args);
    if (!global || args.isEmpty()) {
        usage();
        return 2;
    }
    try {
        ondrel::cli::setGlobalOptions(std::move(*global));
        const QString &command = args.first();
        for (const ondrel::cli::Command &c : ondrel::cli::commands()) {
            if (command == QLatin1String(c.name)) {
                const std::optional<QStringList> arguments = ondrel::cli::commandArguments(c, args.mid(1));
                if (!arguments) {
                    usage();
                    return 2;
                }
                return c.run(*arguments);
            }
        }
        usage();
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "ondrel-cli: " << e.what() << '\n';
        return 1;
    }
}
