// ondrel-cli: works on a music folder the way the player does, without touching the user's
// registry of storages.
//
//   ondrel-cli scan FOLDER            opens the folder, runs a forced scan, prints
//                                     {"files","added","updated","missing","ms"}
//   ondrel-cli tracks FOLDER          one JSON object per track, newest added first
//   ondrel-cli search FOLDER QUERY    matching tracks, then {"playlist":id,"name":...}
#include "cli_commands.h"
#include "cli_storage.h"

#include <QCoreApplication>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <iostream>

namespace {

void usage()
{
    std::cerr << "usage:\n"
                 "  ondrel-cli scan FOLDER\n"
                 "  ondrel-cli tracks FOLDER\n"
                 "  ondrel-cli search FOLDER QUERY\n";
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

    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        usage();
        return 2;
    }
    try {
        const QString &command = args.first();
        for (const ondrel::cli::Command &c : ondrel::cli::commands()) {
            if (command == QLatin1String(c.name)) {
                if (args.size() - 1 != c.argumentCount) {
                    usage();
                    return 2;
                }
                return c.run(args.mid(1));
            }
        }
        usage();
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "ondrel-cli: " << e.what() << '\n';
        return 1;
    }
}
