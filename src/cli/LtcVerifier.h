#pragma once

#include "Timecode.h"

//==============================================================================
/** Reads a written file back with an independent LTC decoder (libltc) and checks
    that it carries exactly the labels the job should have written.
*/
namespace LtcVerifier
{
    struct Report
    {
        bool passed = false;
        juce::String text;      // one line: frames decoded, first and last label, the faults found
    };

    /** False when lintoro-cli was built without libltc. */
    bool isAvailable() noexcept;

    Report verifyFile (const juce::File& file, const FrameRate& rate, int startFrame, int durationFrames);

    /** The same for a WAV read from a stream; `name` says in messages what it is. */
    Report verifyStream (std::unique_ptr<juce::InputStream> stream, const juce::String& name,
                         const FrameRate& rate, int startFrame, int durationFrames);
}
