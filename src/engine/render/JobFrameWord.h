#pragma once

#include "timecode/JobSettings.h"
#include "timecode/LtcFrameWord.h"

/** The frame word a job sends for one of its labels. */
namespace JobFrameWord
{
    /** The bits of the label with this index (its label given too): the label, the
        drop-frame flag, and the job's user bits or its date, which advances at midnight.
    */
    void toBits (const JobSettings& job, int labelIndex, const Timecode& label, LtcFrameWord::Bits& bits) noexcept;
}
