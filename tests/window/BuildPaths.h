#pragma once

#include <juce_core/juce_core.h>

/** Where this build put things. Only BuildPaths.cpp is compiled with the paths, so the other
    sources stay the same in every build folder and a fresh clone finds them in the compiler cache.
*/
namespace BuildPaths
{
    /** The built app, lintoro. */
    juce::String app();

    /** The folder that keeps the screenshots and logs of failed tests. */
    juce::File windowArtefacts();

    /** The project's version, as the app prints it. */
    juce::String version();
}
