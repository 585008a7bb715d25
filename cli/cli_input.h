#pragma once

#include "services/crypto/secure_bytes.h"

#include <QString>

namespace ondrel::cli {

// Standard input up to its end (or the first line at a terminal, read without echo after the
// prompt "Master password: " on stderr), decoded as UTF-8 and trimmed the way the player trims
// a typed password. Throws CliError for input that is not UTF-8 or holds no password.
services::crypto::SecureBytes readMasterPassword();

// One line of standard input, trimmed; at a terminal `prompt` is shown on stderr first.
// Throws CliError when standard input ends before any text.
QString readLine(const char *prompt);

} // namespace ondrel::cli
