# The project's own code, shared by every front end and by the tests.

juce_add_binary_data (lintoro_assets
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${PROJECT_SOURCE_DIR}/resources/badge.png)

set_target_properties (lintoro_assets PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The engine has no GUI code: a command-line front end links only this.
add_library (lintoro_engine STATIC
    ${PROJECT_SOURCE_DIR}/src/LtcEngine.cpp
    ${PROJECT_SOURCE_DIR}/src/Timecode.cpp
    ${PROJECT_SOURCE_DIR}/src/WavRepair.cpp)

target_include_directories (lintoro_engine PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries (lintoro_engine
    PUBLIC lintoro_juce
    PRIVATE juce::juce_recommended_warning_flags)
target_compile_definitions (lintoro_engine PUBLIC
    LINTORO_APPLICATION_NAME="Lintoro"
    LINTORO_APPLICATION_VERSION="${PROJECT_VERSION}")

add_library (lintoro_core STATIC
    ${PROJECT_SOURCE_DIR}/src/MainComponent.cpp
    ${PROJECT_SOURCE_DIR}/src/IosLookAndFeel.cpp
    ${PROJECT_SOURCE_DIR}/src/OrvoTextButton.cpp
    ${PROJECT_SOURCE_DIR}/src/NativeDisplay.cpp)

target_link_libraries (lintoro_core
    PUBLIC lintoro_engine lintoro_assets
    PRIVATE juce::juce_recommended_warning_flags)
