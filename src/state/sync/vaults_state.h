#pragma once

#include "services/sync/vault_repository.h"

#include <QList>
#include <QString>

#include <optional>

namespace ondrel::state {

// The fields a VaultsState::copyWith changes; a field left empty keeps its value, except the
// error message, which every change without an explicit one clears.
struct VaultsStateChange
{
    std::optional<QList<services::VaultInfo>> vaults = std::nullopt;
    std::optional<bool> isLoading = std::nullopt;
    std::optional<bool> hasLoaded = std::nullopt;
    std::optional<QString> errorMessage = std::nullopt;
    bool clearError = false;
};

// The account's vaults as the settings screen shows them. A value: the controller replaces it
// on every change.
struct VaultsState
{
    QList<services::VaultInfo> vaults;   // in the order last received or built
    bool isLoading = false;              // a list request is in flight
    bool hasLoaded = false;              // received at least once since the last reset
    std::optional<QString> errorMessage; // of the last failed request

    bool operator==(const VaultsState &) const = default;

    VaultsState copyWith(const VaultsStateChange &change) const
    {
        VaultsState next;
        next.vaults = change.vaults.value_or(vaults);
        next.isLoading = change.isLoading.value_or(isLoading);
        next.hasLoaded = change.hasLoaded.value_or(hasLoaded);
        next.errorMessage = change.clearError ? std::nullopt : change.errorMessage;
        return next;
    }
};

} // namespace ondrel::state
