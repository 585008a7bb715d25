#pragma once

#include <QString>

#include <optional>

namespace ondrel::state {

// What the update banner shows. `dismissed` lasts for this run only.
struct UpdateBannerState
{
    bool visible = false;
    bool dismissed = false;
    std::optional<QString> currentVersion; // the installed version, trimmed
    std::optional<QString> latestVersion;  // the version the service reported, trimmed

    bool operator==(const UpdateBannerState &) const = default;
};

} // namespace ondrel::state
