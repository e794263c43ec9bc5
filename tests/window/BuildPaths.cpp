/*
 * Returns the app path, the artefacts folder and the version from compile-time macros.
 */
#include "BuildPaths.h"

namespace BuildPaths
{
    juce::String app()                  { return LINTORO_APP_PATH; }
    juce::File windowArtefacts()        { return juce::File (LINTORO_WINDOW_ARTEFACTS_DIR); }
    juce::String version()              { return LINTORO_VERSION; }
}
