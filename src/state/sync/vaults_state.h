#pragma once

#include "services/sync/vault_repository.h"

#include <QList>
#include <QString>

#include <optional>

namespace ondrel::state {

// The account's vaults as last received or built. A value: every change emits a modified copy.
struct VaultsState
{
    QList<services::VaultInfo> vaults;
    bool isLoading = false;
    bool hasLoaded = false; // the list has been received at least once since the last reset
    std::optional<QString> errorMessage;

    bool operator==(const VaultsState &) const = default;

    struct Changes
    {
        std::optional<QList<services::VaultInfo>> vaults;
        std::optional<bool> isLoading;
        std::optional<bool> hasLoaded;
        std::optional<QString> errorMessage;
        bool clearError = false;
    };
    // The first three keep their value when not given; the error does not: a change without
    // an explicit error clears the previous one.
    VaultsState copyWith(const Changes &changes) const
    {
        VaultsState next = *this;
        if (changes.vaults)
            next.vaults = *changes.vaults;
        if (changes.isLoading)
            next.isLoading = *changes.isLoading;
        if (changes.hasLoaded)
            next.hasLoaded = *changes.hasLoaded;
        next.errorMessage = changes.clearError ? std::nullopt : changes.errorMessage;
        return next;
    }
};

} // namespace ondrel::state
