#pragma once

#include <QString>

namespace ondrel::test {

// Writes a file with an audio extension whose content no decoder accepts.
QString makeCorruptAudio(const QString &folder, const QString &fileName);
// Root mean square of the samples of a WAV file (16-bit PCM or 32-bit float), full scale 1.0.
double wavRms(const QString &path);

} // namespace ondrel::test
