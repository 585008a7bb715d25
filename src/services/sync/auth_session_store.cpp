/*
 * Keeps the login in the secure store as separate entries, each handled by its own awaited call,
 * so a failure part-way leaves the earlier steps done. Loading also makes sure a device uid
 * exists, so it may write to the store as well as read.
 */
#include "auth_session_store.h"

#include "platform/secure_store.h"
#include "services/common/random_id.h"

namespace ondrel::services {

namespace {
QString key(const char *name) { return QString::fromLatin1(name); }
} // namespace

QCoro::Task<AuthSessionSnapshot> AuthSessionStore::load()
{
    AuthSessionSnapshot snapshot;
    snapshot.email = co_await m_store.read(key(kEmailKey));
    snapshot.refreshToken = co_await m_store.read(key(kRefreshTokenKey));
    snapshot.deviceUid = co_await getOrCreateDeviceUid();
    co_return snapshot;
}

QCoro::Task<> AuthSessionStore::saveLogin(QString email, QString refreshToken)
{
    co_await m_store.write(key(kEmailKey), email);
    co_await m_store.write(key(kRefreshTokenKey), refreshToken);
}

QCoro::Task<> AuthSessionStore::updateRefreshToken(QString refreshToken)
{
    co_await m_store.write(key(kRefreshTokenKey), refreshToken);
}

QCoro::Task<> AuthSessionStore::clearAuth()
{
    // With the token removed first, a failure of the second removal leaves only an e-mail behind.
    co_await m_store.remove(key(kRefreshTokenKey));
    co_await m_store.remove(key(kEmailKey));
}

QCoro::Task<QString> AuthSessionStore::getOrCreateDeviceUid()
{
    const std::optional<QString> stored = co_await m_store.read(key(kDeviceUidKey));
    if (stored && !stored->isEmpty())
        co_return *stored;
    const QString created = newUuid();
    co_await m_store.write(key(kDeviceUidKey), created);
    co_return created;
}

} // namespace ondrel::services
