# Every JUCE module the project uses, compiled exactly once into one static library.
# The app, the command-line tool, the tests and the benchmarks all link this, so they
# share one copy of JUCE and the same configuration.

find_package (ZLIB REQUIRED)

add_library (lintoro_juce STATIC)

target_link_libraries (lintoro_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        ZLIB::ZLIB)

# Debian's JUCE ships without its bundled codecs and image libraries: use the system's.
target_compile_definitions (lintoro_juce
    PUBLIC
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_STANDALONE_APPLICATION=1
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)

# Consumers need the modules' headers and definitions, but not their sources again.
target_include_directories (lintoro_juce
    INTERFACE $<TARGET_PROPERTY:lintoro_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions (lintoro_juce
    INTERFACE $<TARGET_PROPERTY:lintoro_juce,COMPILE_DEFINITIONS>)
