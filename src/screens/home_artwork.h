#pragma once

#include "models/track.h"

#include <QString>

#include <optional>

namespace ondrel::screens {

// The file of a track's artwork as the home screen shows it: none without an artwork path;
// a "content://" address unchanged; an absolute path normalised; a relative path joined to
// the storage folder (when there is one that is not a "content://" address) and normalised.
std::optional<QString> resolveArtworkPath(const std::optional<QString> &storagePath, const models::Track &track);

} // namespace ondrel::screens
