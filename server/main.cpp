// ondrel-server: the self-hostable sync service. See README.md, "Running the sync service".
#include "server_app.h"
#include "server_config.h"
#include "util/log.h"

#include <curl/curl.h>

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace ondrel::server;

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto &a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << serverUsage();
            return 0;
        }
    }
    ServerConfig config;
    try {
        config = parseServerConfig(args);
    } catch (const std::exception &e) {
        std::cerr << "ondrel-server: " << e.what() << "\n";
        return 2;
    }

    // SIGTERM/SIGINT are taken by one thread with sigwait; every other thread has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    int status = 0;
    try {
        ServerApp app(std::move(config));
        app.bind();
        std::thread signalThread([&app, stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            logInfo(logcat::Main, signal == SIGINT ? "SIGINT: stopping" : "SIGTERM: stopping");
            app.stop();
        });
        app.serve();
        // serve() also returns on a listening failure: wake the signal thread to end it.
        pthread_kill(signalThread.native_handle(), SIGTERM);
        signalThread.join();
        logInfo(logcat::Main, "stopped");
    } catch (const std::exception &e) {
        logError(logcat::Main, std::string("cannot start: ") + e.what());
        status = 1;
    }
    curl_global_cleanup();
    return status;
}
