#pragma once

namespace ondrel::services {

// The one audio handler of the process, made by the media session before the state
// container exists and handed to it by main().
class OndrelAudioHandler;

} // namespace ondrel::services
