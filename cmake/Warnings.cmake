# Warnings for the project's own code (JUCE's sources keep their own flags). Every target of
# the project's own code links lintoro_warnings, so the sanitizers ride on it too.
# LINTORO_WARNINGS_AS_ERRORS turns them into errors; the test script switches it on.

option (LINTORO_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)

add_library (lintoro_warnings INTERFACE)
target_link_libraries (lintoro_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options (lintoro_warnings INTERFACE -Wall -Wextra
    $<$<BOOL:${LINTORO_WARNINGS_AS_ERRORS}>:-Werror>)
