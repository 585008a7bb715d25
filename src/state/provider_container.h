#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace ondrel::state {

class ProviderContainer;

// Raised when an entry cannot be created: its factory failed, or it needs itself.
class ProviderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The name of one entry of the container. Entries are constants defined next to the
// class they make (`storageControllerProvider`, ...); the container holds the objects.
class ProviderBase
{
public:
    explicit ProviderBase(const char *name) : m_name(name) {}
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;
    const char *name() const { return m_name; }

private:
    const char *m_name;
};

template <typename T>
class Provider final : public ProviderBase
{
public:
    using Factory = std::function<std::shared_ptr<T>(ProviderContainer &)>;
    Provider(const char *name, Factory factory) : ProviderBase(name), m_factory(std::move(factory)) {}
    const Factory &factory() const { return m_factory; }

private:
    Factory m_factory;
};

// Holds the application's long-lived objects. Each entry is created the first time it is
// read (its factory may read other entries, which are created first) and lives until the
// container is destroyed; objects are destroyed in the reverse order of their creation.
// Tests and main() replace an entry's factory or value before its first read.
// UI thread only.
class ProviderContainer
{
public:
    ProviderContainer() = default;
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    template <typename T>
    T &read(const Provider<T> &provider)
    {
        return *static_cast<T *>(readErased(provider, [&provider](ProviderContainer &c) {
            return std::static_pointer_cast<void>(provider.factory()(c));
        }));
    }

    template <typename T>
    void overrideWithFactory(const Provider<T> &provider, typename Provider<T>::Factory factory)
    {
        setOverride(provider,
                    [f = std::move(factory)](ProviderContainer &c) { return std::static_pointer_cast<void>(f(c)); });
    }

    // The container does not own `value`; it must outlive the container.
    template <typename T>
    void overrideWithValue(const Provider<T> &provider, T &value)
    {
        T *pointer = &value;
        setOverride(provider,
                    [pointer](ProviderContainer &) { return std::shared_ptr<void>(std::shared_ptr<void>(), pointer); });
    }

    bool isCreated(const ProviderBase &provider) const;
    // Names of the entries in the order they were created.
    QStringList creationOrder() const;

private:
    using ErasedFactory = std::function<std::shared_ptr<void>(ProviderContainer &)>;
    void *readErased(const ProviderBase &provider, const ErasedFactory &defaultFactory);
    void setOverride(const ProviderBase &provider, ErasedFactory factory);

    struct Slot
    {
        std::shared_ptr<void> object;
        bool creating = false;
    };
    std::unordered_map<const ProviderBase *, Slot> m_slots;
    std::unordered_map<const ProviderBase *, ErasedFactory> m_overrides;
    std::vector<const ProviderBase *> m_order;
};

} // namespace ondrel::state
