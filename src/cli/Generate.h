#pragma once

#include "CliSettings.h"

//==============================================================================
/** One generating run of lintoro-cli, through its phases: checking that the job fits,
    writing, putting the file in place, and verifying it. A stop signal in any phase
    ends the run with 128 + its number and a message that says what the target holds.
*/
namespace Generate
{
    /** Returns the exit status, or throws a CliFailure. */
    int run (const CliSettings& settings);
}
