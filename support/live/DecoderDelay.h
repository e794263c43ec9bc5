#pragma once

#include "helpers/LtcDecoding.h"
#include "render/LiveLtcRenderer.h"
#include "timecode/SampleClock.h"

/** How many samples after a frame's real start libltc reports it, measured on frames
    rendered at known positions: the decoder's own delay, taken off every measurement.
*/
inline juce::int64 decoderDelayFor (const FrameRate& rate, int sampleRate)
{
    JobSettings settings;
    settings.frameRate = rate;
    LiveLtcRenderer renderer;
    renderer.prepare (settings, sampleRate);
    std::vector<float> samples;

    for (int frame = 0; frame < 8; ++frame)
    {
        LtcFrameWord::Bits bits;
        LtcFrameWord::forLabel (TimecodeMath::frameIndexToLabel (frame, rate.baseRate), rate.isDropFrame()).toBits (bits);
        const int length = SampleClock::exactFrameLength (rate, sampleRate, frame);
        std::vector<float> frameSamples ((size_t) length);
        renderer.renderFrame (bits, length, frameSamples.data());
        samples.insert (samples.end(), frameSamples.begin(), frameSamples.end());
    }

    const auto frames = decodeLtc (samples, sampleRate / rate.getEffectiveRate());
    return frames.at (3).firstSample - SampleClock::exactFrameStart (rate, sampleRate, frames.at (3).label.frames);
}
