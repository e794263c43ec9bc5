# LINTORO_SANITIZE=ON builds the project's own code (engine, app, command line, tests) with
# AddressSanitizer and UndefinedBehaviorSanitizer; any report ends the process with a failure.
#
# JUCE is left uninstrumented, compiled exactly as in a build without sanitizers, so a
# sanitizer build of the same build type reuses those objects from the compiler cache instead
# of compiling JUCE once more. ASan still sees every allocation JUCE makes, and the memory
# functions it calls, through its interceptors.
#
# Include after Warnings.cmake: the flags ride on lintoro_warnings, which every target of the
# project's own code links, and no JUCE target does.

option (LINTORO_SANITIZE "Build the project's own code with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if (LINTORO_SANITIZE)
    set (LINTORO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

    # -g1: file and line in every report, without the compile time of full debug information.
    # -O1, as the sanitizers' authors advise: reports stay true to the source, and the
    # instrumented code compiles in about a fifth less time than at -O3.
    target_compile_options (lintoro_warnings INTERFACE ${LINTORO_SANITIZER_FLAGS} -g1 -O1)
    target_link_options (lintoro_warnings INTERFACE ${LINTORO_SANITIZER_FLAGS})
endif()
