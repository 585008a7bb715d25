/*
 * Does the type-erased work behind the container's templates. readErased looks up a slot by the
 * provider's address and, if it is empty, runs the override or else the default factory. That
 * factory may call back into readErased for its dependencies, which are therefore finished and
 * listed in m_order first. The destructor walks m_order from its end, so an object goes before
 * those its factory read.
 */
#include "provider_container.h"

namespace ondrel::state {

ProviderContainer::~ProviderContainer()
{
    while (!m_order.empty()) {
        const ProviderBase *last = m_order.back();
        m_order.pop_back();
        m_slots[last].object.reset();
    }
}

bool ProviderContainer::isCreated(const ProviderBase &provider) const
{
    const auto it = m_slots.find(&provider);
    return it != m_slots.end() && it->second.object;
}

QStringList ProviderContainer::creationOrder() const
{
    QStringList names;
    for (const ProviderBase *p : m_order)
        names << QString::fromLatin1(p->name());
    return names;
}

void ProviderContainer::setOverride(const ProviderBase &provider, ErasedFactory factory)
{
    if (isCreated(provider))
        throw ProviderError(std::string("Cannot override ") + provider.name() + " after it was created.");
    m_overrides[&provider] = std::move(factory);
}

void *ProviderContainer::readErased(const ProviderBase &provider, const ErasedFactory &defaultFactory)
{
    Slot &slot = m_slots[&provider];
    if (slot.object)
        return slot.object.get();
    if (slot.creating)
        throw ProviderError(std::string("Dependency cycle while creating ") + provider.name() + ".");
    // Set while the factory runs: if A reads B and B reads A, the second read of A finds the flag
    // and throws instead of recursing without end.
    slot.creating = true;
    std::shared_ptr<void> object;
    try {
        const auto override = m_overrides.find(&provider);
        object = override != m_overrides.end() ? override->second(*this) : defaultFactory(*this);
    } catch (...) {
        // Without this reset, a later read after a failed factory would be reported as a
        // dependency cycle.
        m_slots[&provider].creating = false;
        throw;
    }
    Slot &created = m_slots[&provider]; // the map may have grown while the factory ran
    created.creating = false;
    if (!object)
        throw ProviderError(std::string("The factory of ") + provider.name() + " returned nothing.");
    created.object = std::move(object);
    // Listed only once complete: if A's factory reads B, the order is B, A.
    m_order.push_back(&provider);
    return created.object.get();
}

} // namespace ondrel::state
