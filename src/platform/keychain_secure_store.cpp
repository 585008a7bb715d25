#include "platform/keychain_secure_store.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <qt6keychain/keychain.h>

#include <memory>

namespace ondrel::platform {

namespace {

// Jobs are owned by the coroutine frame that runs them (autoDelete off), so a job outlives
// the queued delivery of its finished() signal, and is released even if that never comes.
struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobType>
using JobPtr = std::unique_ptr<JobType, JobDeleter>;

template <typename JobType>
JobPtr<JobType> makeJob(const QString &service, const QString &key)
{
    JobPtr<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job *job)
{
    job->start(); // queued: finished() cannot fire before we await it
    co_await qCoro(job, &QKeychain::Job::finished);
}

// Without a Secret Service, QtKeychain reports OtherError ("The name org.freedesktop.secrets
// was not provided by any .service files", a refused bus connection, ...). Rather than
// matching those texts, look at the bus: if no keychain daemon owns its name right after
// the failure, the keychain is unavailable.
bool keychainServiceOnBus()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    for (const QString &name : {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                                QStringLiteral("org.kde.kwalletd5")}) {
        if (bus.interface()->isServiceRegistered(name).value())
            return true;
    }
    return false;
}

SecureStoreError toError(const QKeychain::Job &job)
{
    using Kind = SecureStoreError::Kind;
    const QString message = job.errorString();
    switch (job.error()) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return {Kind::AccessDenied, message};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return {Kind::Unavailable, message};
    case QKeychain::OtherError:
        return {keychainServiceOnBus() ? Kind::Other : Kind::Unavailable, message};
    default:
        return {Kind::Other, message};
    }
}

// The coroutines below take everything by value and never touch the store object, so
// they are safe to resume after the store is gone.

QCoro::Task<std::optional<QString>> readEntry(QString service, QString key)
{
    const auto job = makeJob<QKeychain::ReadPasswordJob>(service, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw toError(*job);
    co_return job->textData();
}

QCoro::Task<> writeEntry(QString service, QString key, QString value)
{
    const auto job = makeJob<QKeychain::WritePasswordJob>(service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw toError(*job);
}

QCoro::Task<> removeEntry(QString service, QString key)
{
    const auto job = makeJob<QKeychain::DeletePasswordJob>(service, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw toError(*job);
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

KeychainSecureStore::~KeychainSecureStore() = default;

QString KeychainSecureStore::service() const { return m_service; }

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    return readEntry(m_service, std::move(key));
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    return writeEntry(m_service, std::move(key), std::move(value));
}

QCoro::Task<> KeychainSecureStore::remove(QString key) { return removeEntry(m_service, std::move(key)); }

} // namespace ondrel::platform
