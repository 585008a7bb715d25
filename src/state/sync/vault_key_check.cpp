/*
 * Tries the unlocked keys on one page of a vault's events. Sealed track metadata and playlist
 * names are tried in page order, and the first one that opens ends the search with true. The
 * answer is false only when the page held sealed items and none of them opened.
 */
#include "vault_key_check.h"

#include "services/crypto/e2ee_crypto_service.h"
#include "services/sync/sync_api_exception.h"
#include "services/sync/vault_repository.h"
#include "state/auth_controller.h"
#include "state/e2ee_controller.h"

#include <QUuid>

namespace ondrel::state {

namespace {

QString memberText(const services::Json &payload, const char *name)
{
    // A member that is absent or not a string reads as empty, so the isEmpty tests below also
    // cover a malformed payload.
    const auto it = payload.find(name);
    return it != payload.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed()
                                                  : QString();
}

} // namespace

QCoro::Task<bool> keysOpenVault(AuthController &auth, services::VaultRepository &vaults, const E2eeController &e2ee,
                                QString vaultId)
{
    if (!e2ee.isUnlocked())
        co_return true;
    if (!co_await auth.ensureAuthorized())
        throw services::SyncApiException(QStringLiteral("Authorization required."), 401);
    const services::SyncRequest request; // no operations, inventory or reports: a read of the first page
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto reading = vaults.sync(vaultId, request, key);
    const services::SyncResult page = co_await std::move(reading);
    bool sealed = false;
    for (const services::VaultEvent &event : page.events) {
        const QString ciphertext = memberText(event.payload, "metadata_ciphertext");
        const QString nonce = memberText(event.payload, "metadata_nonce");
        const QString trackUid = memberText(event.payload, "track_uid");
        // An event that lacks its ciphertext, nonce or track id does not count as sealed, so it
        // cannot turn the answer to false.
        if (event.type == u"track_upsert" && !ciphertext.isEmpty() && !nonce.isEmpty() && !trackUid.isEmpty()) {
            sealed = true;
            if (e2ee.decryptTrackMetadata(ciphertext, nonce, trackUid))
                co_return true;
        }
        const QString name = memberText(event.payload, "name");
        const QString playlistUid = memberText(event.payload, "playlist_uid");
        if (event.type == u"playlist_upsert"
            && name.startsWith(QLatin1String(services::crypto::E2eeCryptoService::kPlaylistNamePrefix))
            && !playlistUid.isEmpty()) {
            sealed = true;
            if (e2ee.decryptPlaylistName(playlistUid, name))
                co_return true;
        }
    }
    // Two sealed items that both stay shut give false; a page with only unprefixed playlist names
    // gives true.
    co_return !sealed;
}

} // namespace ondrel::state
