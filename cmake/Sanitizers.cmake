# LINTORO_SANITIZE=ON builds everything, JUCE included, with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends the process with a failure.

option (LINTORO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if (LINTORO_SANITIZE)
    add_compile_options (-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options (-fsanitize=address,undefined)
endif()
