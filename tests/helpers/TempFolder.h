#pragma once

#include <juce_core/juce_core.h>

/** A folder of its own for one test, removed with everything in it. */
struct TempFolder
{
    TempFolder()    { folder.createDirectory(); }
    ~TempFolder()   { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const   { return folder.getChildFile (name); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("lintoro-job-test-" + juce::Uuid().toString()); // unique: tests run in parallel
};
