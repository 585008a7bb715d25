#include "platform/memory_secure_store.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace ondrel::platform {

// Shared with pending calls so they never touch a destroyed store.
struct MemorySecureStore::State
{
    QMap<QString, QString> values;
    std::optional<SecureStoreError> failure;
    int failuresLeft = 0;

    // Decided when the call is made, so injected failures hit calls in call order.
    std::optional<SecureStoreError> takeFailure()
    {
        if (failuresLeft <= 0)
            return std::nullopt;
        --failuresLeft;
        return failure;
    }
};

namespace {

QCoro::Task<> nextTurn() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

} // namespace

MemorySecureStore::MemorySecureStore(QMap<QString, QString> values) : m_state(std::make_shared<State>())
{
    m_state->values = std::move(values);
}

MemorySecureStore::~MemorySecureStore() = default;

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    const std::shared_ptr<State> state = m_state;
    const std::optional<SecureStoreError> failure = state->takeFailure();
    co_await nextTurn();
    if (failure)
        throw *failure;
    const auto it = state->values.constFind(key);
    if (it == state->values.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value)
{
    const std::shared_ptr<State> state = m_state;
    const std::optional<SecureStoreError> failure = state->takeFailure();
    co_await nextTurn();
    if (failure)
        throw *failure;
    state->values.insert(key, value);
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    const std::shared_ptr<State> state = m_state;
    const std::optional<SecureStoreError> failure = state->takeFailure();
    co_await nextTurn();
    if (failure)
        throw *failure;
    state->values.remove(key);
}

void MemorySecureStore::failNextCalls(const SecureStoreError &error, int calls)
{
    m_state->failure = error;
    m_state->failuresLeft = calls;
}

QMap<QString, QString> MemorySecureStore::values() const { return m_state->values; }

} // namespace ondrel::platform
