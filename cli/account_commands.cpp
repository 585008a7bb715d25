// Account commands: log in with a code sent by e-mail, log out, and unlock the encryption with
// the master password, which is remembered in the secure store as the player remembers it.
#include "cli_commands.h"
#include "cli_input.h"
#include "cli_session.h"
#include "cli_storage.h"

#include "state/auth_controller.h"
#include "state/e2ee_controller.h"
#include "state/providers.h"

#include <iostream>

namespace ondrel::cli {

namespace {

nlohmann::ordered_json accountJson(const state::AuthState &auth)
{
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["status"] = auth.isLoggedIn() ? "loggedIn" : "loggedOut";
    o["email"] = auth.email ? nlohmann::ordered_json(auth.email->toStdString()) : nlohmann::ordered_json(nullptr);
    return o;
}

} // namespace

// Sends a code to EMAIL, reads it from standard input and logs in with it.
int runLogin(const QStringList &arguments)
{
    CliSession session(globalOptions());
    state::AuthController &auth = session.auth();
    const QString email = state::AuthController::normalizeEmail(arguments.at(0));
    if (email.isEmpty())
        throw CliError("An e-mail address is required");
    runToCompletion(auth.requestOtp(email));
    std::cerr << "A sign-in code was sent to " << email.toStdString() << ".\n";
    const QString code = readLine("Code: ");
    if (code.isEmpty())
        throw CliError("No code was given");
    runToCompletion(auth.verifyOtp(email, code));
    if (!auth.state().isLoggedIn())
        throw CliError("The login did not complete");
    printJsonLine(accountJson(auth.state()));
    return 0;
}

int runLogout(const QStringList &)
{
    CliSession session(globalOptions());
    state::AuthController &auth = session.auth();
    if (auth.state().isLoggedIn()) {
        // The encryption controller follows the login and drops its keys, as in the player.
        session.container().read(state::e2eeControllerProvider);
        runToCompletion(auth.logout());
    }
    printJsonLine(accountJson(auth.state()));
    return auth.state().isLoggedIn() ? 1 : 0;
}

// Reads the master password from standard input and unlocks; the password is remembered in
// this per-user folder's secure store, so that later commands unlock by themselves.
int runUnlock(const QStringList &)
{
    CliSession session(globalOptions());
    state::E2eeController &e2ee = session.e2ee();
    if (e2ee.state().status == state::E2eeStatus::error || !e2ee.state().saltBase64)
        throw CliError(e2ee.state().errorMessage.value_or(QStringLiteral("Encryption is not available")).toStdString());
    services::crypto::SecureBytes password = readMasterPassword();
    QString text = QString::fromUtf8(password.view());
    password.wipe();
    const bool unlocked = [&] {
        bool result = false;
        runToCompletion([](state::E2eeController &c, QString pw, bool &out) -> QCoro::Task<> {
            out = co_await c.unlockWithPassword(std::move(pw), true);
        }(e2ee, std::move(text), result));
        return result;
    }();
    services::crypto::secureWipe(text);
    if (!unlocked)
        throw CliError(e2ee.state().errorMessage.value_or(QStringLiteral("Unable to unlock encryption")).toStdString());
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["status"] = state::e2eeStatusName(e2ee.state().status).toStdString();
    printJsonLine(o);
    return 0;
}

} // namespace ondrel::cli
