#pragma once

#include <QString>

#include <QCoroTask>

namespace ondrel::services {
class VaultRepository;
}

namespace ondrel::state {

class AuthController;
class E2eeController;

// The sync round skips events that the keys cannot open and moves its cursor past them, so a
// mistyped master password on a device without a remembered one would lose them for good.
// Before keys are used with a vault they must open what the vault already holds: the first
// page of its events, when it holds any encrypted track metadata or playlist name, must hold
// one that they decrypt.
//
// keysOpenVault answers false only for such a page with nothing the keys open; true when the
// encryption is locked (the attempt then ends with the encryption's own message) or the page
// holds nothing encrypted. Service failures (SyncApiException) reach the caller. UI thread.
QCoro::Task<bool> keysOpenVault(AuthController &auth, services::VaultRepository &vaults, const E2eeController &e2ee,
                                QString vaultId);

} // namespace ondrel::state
