/*
 * Pairs a typed failure kind with the same message as both std::exception text and QString, and
 * defines the store interface's destructor.
 */
#include "platform/secure_store.h"

namespace ondrel::platform {

SecureStoreError::SecureStoreError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
{}

SecureStoreError::Kind SecureStoreError::kind() const { return m_kind; }

QString SecureStoreError::message() const { return m_message; }

SecureStore::~SecureStore() = default;

} // namespace ondrel::platform
