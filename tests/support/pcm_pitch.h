#pragma once

#include <QByteArray>

#include <cmath>
#include <vector>

namespace ondrel::test {

// The pitch (Hz) of each 50 ms frame with sound of a mono s16le recording at `rate` samples per
// second, by zero crossings; 0 for a quiet frame.
inline std::vector<double> framePitches(const QByteArray &pcm, int rate)
{
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    const int frame = rate / 20;
    std::vector<double> pitches;
    for (qsizetype start = 0; start + frame <= count; start += frame) {
        double energy = 0;
        int crossings = 0;
        for (int i = 0; i < frame; ++i) {
            const double v = samples[start + i] / 32768.0;
            energy += v * v;
            if (i > 0 && (samples[start + i - 1] < 0) != (samples[start + i] < 0))
                ++crossings;
        }
        const double rms = std::sqrt(energy / frame);
        pitches.push_back(rms < 0.01 ? 0.0 : crossings / 2.0 * 20.0);
    }
    return pitches;
}

} // namespace ondrel::test
