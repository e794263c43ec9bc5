# JUCE compiled once, in two static halves. Every target links one of them, so the app,
# the command-line tool, the tests and the benchmarks share one copy and one configuration.
#   lintoro_juce_audio: core, audio basics and audio formats: all the engine and the
#                       command-line tool may use.
#   lintoro_juce_gui:   events, data structures, graphics and GUI basics, on top of the audio half.

find_package (ZLIB REQUIRED)

# Debian's JUCE ships without its bundled codecs and image libraries: use the system's.
set (LINTORO_JUCE_DEFINITIONS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)

# Consumers need the modules' headers and definitions, but not their sources again.
function (lintoro_export_juce_usage target)
    target_include_directories (${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
endfunction()

add_library (lintoro_juce_audio STATIC)
target_link_libraries (lintoro_juce_audio
    PRIVATE juce::juce_core juce::juce_audio_basics juce::juce_audio_formats
    PUBLIC juce::juce_recommended_config_flags ZLIB::ZLIB)
target_compile_definitions (lintoro_juce_audio PUBLIC ${LINTORO_JUCE_DEFINITIONS})
lintoro_export_juce_usage (lintoro_juce_audio)

# The GUI half exists only when the app is built: a command-line-only build cannot link
# GUI code even by mistake.
if (NOT LINTORO_BUILD_APP)
    return()
endif()

# JUCE's module targets link their dependencies, so linking juce_gui_basics here would
# compile juce_core a second time: take each GUI module's own sources and settings only.
add_library (lintoro_juce_gui STATIC)

foreach (module IN ITEMS juce_events juce_data_structures juce_graphics juce_gui_basics)
    get_target_property (module_sources juce::${module} INTERFACE_SOURCES)
    list (FILTER module_sources INCLUDE REGEX "\\.(c|cpp)$")
    target_sources (lintoro_juce_gui PRIVATE ${module_sources})
    target_include_directories (lintoro_juce_gui PRIVATE $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions (lintoro_juce_gui PRIVATE $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

target_link_libraries (lintoro_juce_gui
    PUBLIC
        lintoro_juce_audio
        juce::pkgconfig_juce_graphics_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
lintoro_export_juce_usage (lintoro_juce_gui)
