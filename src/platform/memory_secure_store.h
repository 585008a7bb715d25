#pragma once

#include "platform/secure_store.h"

#include <QMap>

#include <memory>

namespace ondrel::platform {

// In-memory SecureStore for tests of the layers above. Like the keychain, every call
// completes asynchronously (on a later event-loop turn), and a call still completes if the
// store is destroyed meanwhile. Failures can be injected; stored values can be inspected.
//
// UI thread only.
class MemorySecureStore final : public SecureStore
{
public:
    explicit MemorySecureStore(QMap<QString, QString> values = {});
    ~MemorySecureStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // The next `calls` calls (read, write or remove, in call order) throw `error` and leave
    // the stored values untouched. Replaces any failures still pending.
    void failNextCalls(const SecureStoreError &error, int calls = 1);

    // Values as they are now; calls still pending are not yet reflected.
    QMap<QString, QString> values() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace ondrel::platform
