/*
 * Holds the encryption keys of the logged-in account and lends them to file, metadata and playlist
 * operations. A login leads to refreshContext, which fetches the salt and tries the remembered
 * password; unlock derives the keys from password and salt, checks them against a stored probe and
 * publishes them in m_keys. Logging out or changing the account drops salt and keys and raises
 * m_loginGeneration, by which coroutines still waiting recognise that their result is out of date.
 * Heavy work runs on the global thread pool with copies of what it needs, while m_state and m_keys
 * are changed outside the workers.
 */
#include "e2ee_controller.h"

#include "config/log_categories.h"
#include "platform/secure_store.h"
#include "services/crypto/e2ee_crypto_service.h"
#include "services/sync/e2ee_session_store.h"
#include "services/sync/crypto_context_repository.h"
#include "services/sync/sync_api_exception.h"
#include "state/auth_controller.h"
#include "services/library/pool_job.h"

#include <QCoroFuture>
#include <QPointer>
#include <QThreadPool>

namespace ondrel::state {

using services::crypto::E2eeKeyMaterial;
using services::crypto::SecureBytes;

namespace {

const QString kRequiredMessage = QStringLiteral("Master password is required.");
const QString kWrongPasswordMessage = QStringLiteral("Wrong master password.");
const QString kEnterPasswordMessage = QStringLiteral("Enter master password to unlock encryption.");
const QString kUnlockFailedPrefix = QStringLiteral("Unable to unlock encryption: ");
const QString kContextFailedPrefix = QStringLiteral("Failed to load crypto context: ");

// The text form of a failure: a service error's "[status] message", else the error's text.
QString textOf(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const services::SyncApiException *>(&e))
        return api->toString();
    if (const auto *store = dynamic_cast<const platform::SecureStoreError *>(&e))
        return store->message();
    return QString::fromUtf8(e.what());
}

// Such an address is not a file path that can be opened, so the file operations below answer with
// none for it.
bool isDocumentProviderPath(const QString &path) { return path.startsWith(QLatin1String("content://")); }

// An absent address becomes the empty string, which the comparisons below treat as "unknown" and
// not as an account.
QString normalizedEmail(const std::optional<QString> &email) { return email ? email->trimmed().toLower() : QString(); }

} // namespace

E2eeController::E2eeController(AuthController &auth, services::CryptoContextRepository &contexts,
                               const services::crypto::E2eeCryptoService &crypto, services::E2eeSessionStore &sessions,
                               QObject *parent)
    : QObject(parent), m_auth(auth), m_contexts(contexts), m_crypto(crypto), m_sessions(sessions)
{
    connect(&m_auth, &AuthController::stateChanged, this,
            [this](const AuthState &next, const AuthState &previous) { onAuthStateChanged(next, previous); });
    // A login that was complete before the connection above sends no further signal, so its
    // context is loaded here.
    if (isLoggedIn())
        refreshContext(true);
}

E2eeController::~E2eeController() = default;

bool E2eeController::sameAccount(const std::optional<QString> &a, const std::optional<QString> &b)
{
    const QString left = normalizedEmail(a);
    return !left.isEmpty() && left == normalizedEmail(b);
}

bool E2eeController::isLoggedIn() const { return m_auth.state().status == AuthStatus::loggedIn; }

std::optional<QString> E2eeController::loginEmail() const { return m_auth.state().email; }

// Both are needed because they change in separate steps: refreshContext, for one, shows
// loadingContext without touching m_keys.
bool E2eeController::isUnlocked() const { return m_keys && m_state.status == E2eeStatus::unlocked; }

void E2eeController::setState(E2eeState next)
{
    if (next == m_state)
        return;
    const E2eeState previous = std::exchange(m_state, std::move(next));
    Q_EMIT stateChanged(m_state, previous);
}

void E2eeController::dropKeys() { m_keys.reset(); }

void E2eeController::dropForLogin()
{
    m_salt.reset();
    m_keys.reset();
    // Outdates the coroutines that remembered the former number; they return at their next stale()
    // check without touching the state of the new login.
    ++m_loginGeneration;
}

void E2eeController::onAuthStateChanged(const AuthState &next, const AuthState &previous)
{
    if (next.status != AuthStatus::loggedIn) {
        dropForLogin();
        setState(E2eeState{});
        return;
    }
    // Both addresses must be known to count as a change. A first login goes from none to an
    // address and a token refresh keeps the address, so neither drops the keys.
    const bool accountChanged = !normalizedEmail(previous.email).isEmpty() && !normalizedEmail(next.email).isEmpty()
                                && normalizedEmail(previous.email) != normalizedEmail(next.email);
    if (accountChanged)
        dropForLogin();
    // Also runs after each token refresh; without force it returns early when the salt is loaded,
    // so an unlocked state stays unlocked.
    refreshContext(accountChanged);
}

QCoro::Task<> E2eeController::refreshContext(bool force)
{
    if (!isLoggedIn()) {
        dropForLogin();
        setState(E2eeState{});
        co_return;
    }
    // A loaded salt means there is nothing to fetch, even if the state is locked. The disabled
    // state is excluded so that a login can leave it.
    if (!force && m_salt && m_state.status != E2eeStatus::disabled)
        co_return;
    QPointer<E2eeController> self(this);
    // Compared after each wait below. `self` has to be tested first in stale(), as
    // m_loginGeneration belongs to the controller.
    const quint64 generation = m_loginGeneration;
    const auto stale = [&] { return !self || m_loginGeneration != generation; };
    setState(m_state.copyWith(E2eeStatus::loadingContext));

    auto authorizing = m_auth.ensureAuthorized();
    const bool authorized = co_await std::move(authorizing);
    if (stale())
        co_return;
    if (!authorized) {
        dropForLogin();
        setState(E2eeState{});
        co_return;
    }
    try {
        auto fetching = m_contexts.getContext();
        const services::crypto::CryptoContext context = co_await std::move(fetching);
        if (stale())
            co_return;
        // Set before unlock() is called below, which would otherwise find no salt and start
        // another refreshContext.
        m_salt = context.salt;
        auto loading = m_sessions.load();
        services::E2eeSessionSnapshot snapshot = co_await std::move(loading);
        if (stale())
            co_return;
        // A password remembered for another account is not tried against this one.
        const bool usable = sameAccount(snapshot.email, loginEmail()) && !snapshot.masterPassword.isEmpty();
        setState(m_state.copyWith(E2eeStatus::locked, std::nullopt, context.saltBase64, usable));
        if (!usable)
            co_return;
        // Not to be remembered again, since it was just read from the store; the last argument
        // marks it as coming from there.
        auto unlocking = unlock(std::move(snapshot.masterPassword), false, true);
        const bool unlocked = co_await std::move(unlocking);
        if (stale() || unlocked)
            co_return;
        // The remembered password no longer opens its probe: forget it, so the user is asked
        // once and not at every start.
        auto clearing = m_sessions.clear();
        co_await std::move(clearing);
        if (stale())
            co_return;
        // Replaces the error that the failed unlock left behind with a plain request for the
        // password.
        setState(m_state.copyWith(E2eeStatus::locked, kEnterPasswordMessage, std::nullopt, false));
    } catch (const std::exception &e) {
        if (stale())
            co_return;
        // Dropping the salt lets the next refreshContext(false) try again; with it kept, that call
        // would return early and the error would stay.
        m_salt.reset();
        dropKeys();
        setState(m_state.copyWith(E2eeStatus::error, kContextFailedPrefix + textOf(e)));
    }
}

QCoro::Task<bool> E2eeController::unlockWithPassword(QString password, bool remember, bool fromStoredCredentials)
{
    // Surrounding spaces do not count: " secret " and "secret" lead to the same keys.
    QString trimmed = password.trimmed();
    QByteArray utf8 = trimmed.toUtf8();
    SecureBytes secret = SecureBytes::copyOf(utf8);
    utf8.fill('\0');
    for (QString *text : {&trimmed, &password}) {
        if (text->isDetached())
            text->fill(QChar(u'\0'));
    }
    auto unlocking = unlock(std::move(secret), remember, fromStoredCredentials);
    co_return co_await std::move(unlocking);
}

QCoro::Task<bool> E2eeController::unlock(SecureBytes passwordUtf8, bool remember, bool fromStoredCredentials)
{
    // Tested before the login, so an empty password is reported even when nobody is logged in,
    // whereas a missing login returns false without changing the state.
    if (passwordUtf8.isEmpty()) {
        setState(m_state.copyWith(E2eeStatus::error, kRequiredMessage));
        co_return false;
    }
    if (!isLoggedIn())
        co_return false;
    QPointer<E2eeController> self(this);
    // Loading the context may try the remembered password on the way. If there is still no salt
    // afterwards, the state set by that attempt stays and explains the failure.
    if (!m_salt) {
        auto refreshing = refreshContext(true);
        co_await std::move(refreshing);
        if (!self || !m_salt)
            co_return false;
    }
    // Taken after the possible reload, so that the checks below refer to the login whose salt and
    // e-mail are used.
    const quint64 generation = m_loginGeneration;
    const auto stale = [&] { return !self || m_loginGeneration != generation; };
    const std::optional<QString> email = loginEmail();
    try {
        // The derivation takes 64 MiB and a few hundred milliseconds: a worker does it while
        // the remembered secrets are read.
        // The worker takes its own copy of the (small, stateless) service, so that it may
        // outlive the controller at exit.
        auto deriving = services::runOnPool(QThreadPool::globalInstance(),
                                            [crypto = m_crypto, password = passwordUtf8, salt = *m_salt]() {
                                                // Both values go back: the master key is needed to
                                                // check or create the probe, the material derived
                                                // from it becomes m_keys.
                                                SecureBytes masterKey = crypto.deriveMasterKey(password, salt);
                                                return std::make_pair(masterKey, crypto.deriveKeyMaterial(masterKey));
                                            });
        // The derivation is already running at this point, so the two waits overlap instead of
        // adding up.
        auto loading = m_sessions.load();
        const services::E2eeSessionSnapshot snapshot = co_await std::move(loading);
        services::Outcome<std::pair<SecureBytes, E2eeKeyMaterial>> derived = co_await deriving;
        if (stale())
            co_return false;
        auto [masterKey, material] = derived.take();

        const bool ownSnapshot = sameAccount(snapshot.email, email);
        // The probe tells a wrong password from a right one, since a derivation gives keys for
        // either. With no probe stored for this account, the check is skipped and the derived keys
        // are used as they are.
        if (ownSnapshot && snapshot.hasProbe()
            && !m_crypto.verifyProbe(masterKey, {*snapshot.probeNonceB64, *snapshot.probeCiphertextB64})) {
            // Keys from an earlier unlock go too, so a wrong password also locks a controller that
            // was unlocked.
            dropKeys();
            setState(m_state.copyWith(E2eeStatus::error, kWrongPasswordMessage));
            co_return false;
        }
        // Shared and constant: a worker that copied the pointer can finish its file after
        // dropKeys() has released the controller's share.
        Keys keys = std::make_shared<const E2eeKeyMaterial>(std::move(material));

        if (remember && !normalizedEmail(email).isEmpty()) {
            // An existing probe of this account has just been passed and is saved again unchanged;
            // otherwise one is made from the master key, which is why the key is wiped only
            // afterwards.
            const services::crypto::E2eeProbeEnvelope probe =
                ownSnapshot && snapshot.hasProbe()
                    ? services::crypto::E2eeProbeEnvelope{*snapshot.probeNonceB64, *snapshot.probeCiphertextB64}
                    : m_crypto.createProbe(masterKey);
            masterKey.wipe();
            // Saved before the keys are published. If saving fails, the handler below reports the
            // error and the controller does not become unlocked.
            auto saving = m_sessions.save(normalizedEmail(email), passwordUtf8, probe.ciphertextB64, probe.nonceB64);
            co_await std::move(saving);
            if (stale())
                co_return false;
        }
        m_keys = std::move(keys);
        // The last value is true when the password was saved just now or came from the store.
        setState(m_state.copyWith(E2eeStatus::unlocked, std::nullopt, std::nullopt, remember || fromStoredCredentials));
        co_return true;
    } catch (const std::exception &e) {
        // A failure belonging to a former login is swallowed, because reporting it would overwrite
        // the state of the current one.
        if (stale())
            co_return false;
        dropKeys();
        setState(m_state.copyWith(E2eeStatus::error, kUnlockFailedPrefix + textOf(e)));
        co_return false;
    }
}

QCoro::Task<> E2eeController::forgetPassword()
{
    // Dropped before the wait, so the keys are gone at once, whether or not the store can be
    // cleared.
    dropKeys();
    QPointer<E2eeController> self(this);
    try {
        auto clearing = m_sessions.clear();
        co_await std::move(clearing);
    } catch (const std::exception &e) {
        // The password may still be stored: say so rather than claim it is gone.
        if (self)
            setState(m_state.copyWith(E2eeStatus::error,
                                      QStringLiteral("Unable to forget the master password: ") + textOf(e)));
        co_return;
    }
    if (!self)
        co_return;
    // With the salt still loaded, entering the password is enough to unlock again. Without it the
    // state returns to its default and the context has to be loaded first.
    if (!m_salt)
        setState(E2eeState{});
    else
        setState(m_state.copyWith(E2eeStatus::locked, std::nullopt, std::nullopt, false));
}

QCoro::Task<bool> E2eeController::ensureReadyForSync()
{
    if (isUnlocked())
        co_return true;
    QPointer<E2eeController> self(this);
    // Without force, a context that is loaded but locked stays locked and the answer is false.
    // Only a context still to be loaded can unlock here, by way of the remembered password.
    auto refreshing = refreshContext(false);
    co_await std::move(refreshing);
    co_return self &&isUnlocked();
}

QCoro::Task<std::optional<QString>> E2eeController::encryptFileForUpload(QString contentId, QString sourcePath)
{
    // No result means there are no keys, no path or a document provider address; a failure during
    // the work itself is not turned into none here.
    if (!m_keys || sourcePath.isEmpty() || isDocumentProviderPath(sourcePath))
        co_return std::nullopt;
    // The lambda copies the service and the key pointer and does not capture `this`, so the worker
    // needs nothing from the controller once it runs.
    auto work =
        services::runOnPool(QThreadPool::globalInstance(), [crypto = m_crypto, keys = m_keys, contentId, sourcePath] {
            return crypto.encryptFileToBlob(contentId, keys->fileKey, sourcePath);
        });
    services::Outcome<std::optional<QString>> outcome = co_await work;
    co_return outcome.take();
}

QCoro::Task<bool> E2eeController::decryptDownloadedBlobToPath(QString contentId, QString blobPath, QString targetPath)
{
    if (!m_keys || blobPath.isEmpty() || targetPath.isEmpty())
        co_return false;
    // Uses the same fileKey as encryptFileForUpload, with contentId passed along in both
    // directions.
    auto work = services::runOnPool(
        QThreadPool::globalInstance(), [crypto = m_crypto, keys = m_keys, contentId, blobPath, targetPath] {
            return crypto.decryptBlobFileToPath(contentId, blobPath, keys->fileKey, targetPath);
        });
    services::Outcome<bool> outcome = co_await work;
    co_return outcome.take();
}

QCoro::Task<std::optional<QString>> E2eeController::computeContentIdForFilePath(QString path)
{
    // Asks for the unlocked status, not just for keys, so no id is computed while the context is
    // being reloaded.
    if (!isUnlocked() || path.isEmpty() || isDocumentProviderPath(path))
        co_return std::nullopt;
    auto work = services::runOnPool(QThreadPool::globalInstance(), [crypto = m_crypto, keys = m_keys, path] {
        // Ids come from indexKey and file contents from fileKey, so the two uses do not share a
        // key.
        return crypto.computeContentIdForFile(keys->indexKey, path);
    });
    services::Outcome<std::optional<QString>> outcome = co_await work;
    co_return outcome.take();
}

std::optional<services::crypto::E2eeEncryptedMetadata>
E2eeController::encryptTrackMetadata(const services::crypto::E2eeMetadataPlain &plain, const QString &trackUid) const
{
    if (!m_keys)
        return std::nullopt;
    // Runs directly on the calling thread, unlike the file operations; metaKey serves playlist
    // names as well.
    return m_crypto.encryptTrackMetadata(m_keys->metaKey, plain, trackUid);
}

std::optional<services::crypto::E2eeMetadataPlain>
E2eeController::decryptTrackMetadata(const QString &ciphertext, const QString &nonce, const QString &trackUid) const
{
    if (!m_keys)
        return std::nullopt;
    // The key stands between ciphertext and nonce; as both are QString, swapping them would still
    // compile.
    return m_crypto.decryptTrackMetadata(ciphertext, m_keys->metaKey, nonce, trackUid);
}

std::optional<QString> E2eeController::encryptPlaylistName(const QString &name, const QString &playlistUid) const
{
    // An empty name or uid gives none, so callers have to treat none as "not encrypted" and not
    // only as "locked".
    if (!m_keys || name.isEmpty() || playlistUid.isEmpty())
        return std::nullopt;
    return m_crypto.encryptPlaylistName(m_keys->metaKey, name, playlistUid);
}

std::optional<QString> E2eeController::decryptPlaylistName(const QString &playlistUid, const QString &text) const
{
    if (!m_keys || playlistUid.isEmpty() || text.isEmpty())
        return std::nullopt;
    // The uid comes before the text here but after the name in encryptPlaylistName; both are
    // QString, so the compiler does not notice a mix-up.
    return m_crypto.decryptPlaylistName(m_keys->metaKey, playlistUid, text);
}

} // namespace ondrel::state
