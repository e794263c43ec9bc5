/*
 * Builds one label's frame word from the label and drop-frame flag, then adds the job's user bits,
 * or its date when there are no user bits.
 */
#include "render/JobFrameWord.h"

namespace JobFrameWord
{
    void toBits (const JobSettings& job, int labelIndex, const Timecode& label, LtcFrameWord::Bits& bits) noexcept
    {
        auto word = LtcFrameWord::forLabel (label, job.frameRate.isDropFrame());

        if (job.userBits.has_value())
        {
            job.userBits->applyTo (word);
        }
        else if (job.date.has_value())
        {
            // The date given is the start label's; a label index counts on across midnight.
            const int labelsPerDay = TimecodeMath::labelsPerDay (job.frameRate.baseRate);
            // Midnights crossed since the start label: with L labels a day, start L-1 and index L
            // give 1 - 0, one day on.
            const auto date = job.date->plusDays (labelIndex / labelsPerDay - job.startFrame / labelsPerDay);
            date.toUserBits().applyTo (word);
            LtcDate::markAsDate (word, job.frameRate.baseRate);
        }

        word.toBits (bits);
    }
}
