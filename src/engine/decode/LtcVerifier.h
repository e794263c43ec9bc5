#pragma once

#include "timecode/JobSettings.h"
#include "timecode/LtcFrameWord.h"

#include <ltc.h>

//==============================================================================
/** Reads a written file back with the LTC reader `check` uses and checks
    that it carries exactly the labels the job should have written, on the job's
    channel, with silence on the others, at the job's level, with its user bits or
    date, and measures how far each frame starts from its exact position.
*/
namespace LtcVerifier
{
    struct Report
    {
        bool passed = false;
        juce::String text;      // lines starting "verify: ": the labels, timing, level, user bits or date
    };

    Report verifyFile (const juce::File& file, const JobSettings& job);

    /** The same for a WAV read from a stream; `name` says in messages what it is. */
    Report verifyStream (std::unique_ptr<juce::InputStream> stream, const juce::String& name, const JobSettings& job);

    /** The word in libltc's layout (bit i of the word in bit i % 8 of byte i / 8), so a
        date or user bits read as libltc reads them.
    */
    LTCFrame asLibltcFrame (const LtcFrameWord& word);
}
