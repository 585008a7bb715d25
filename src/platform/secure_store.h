#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace ondrel::platform {

// Failure of a secure store operation. The message is the backend's own text and never
// contains a stored value.
class SecureStoreError : public std::runtime_error
{
public:
    enum class Kind {
        Unavailable,  // no keyring / Secret Service reachable on this session
        AccessDenied, // the keyring refused (user dismissed the prompt, locked collection, ...)
        Other,
    };

    SecureStoreError(Kind kind, const QString &message);

    Kind kind() const;
    QString message() const;

private:
    Kind m_kind;
    QString m_message;
};

// Text values under dotted text keys ("sync.refresh_token"), protected per user.
// UI thread only. Operations are asynchronous; a pending operation keeps running (and its
// task still completes) if the store object is destroyed in the meantime.
class SecureStore
{
public:
    virtual ~SecureStore();

    // nullopt when no value is stored under key. Throws SecureStoreError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Creates or replaces the value. Throws SecureStoreError.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing an absent key succeeds. Throws SecureStoreError.
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace ondrel::platform
