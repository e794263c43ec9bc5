# JUCE compiled once, in static parts stacked on each other. Every target links one of them, so
# the app, the command-line tool, the tests and the benchmarks share one copy and one configuration.
#   lintoro_juce_audio:   core, audio basics and audio formats: all the file engine may use.
#   lintoro_juce_devices: events and audio devices (ALSA, JACK) for live play, on the audio part.
#   lintoro_juce_gui:     data structures, graphics and GUI basics, on the devices part.
# A command-line-only build has no GUI code: the devices part needs no display.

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
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_JACK_CLIENT_NAME="Lintoro")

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

# juce_core.cpp reads __DATE__ and __TIME__ (for Time::getCompilationDate, which nothing here
# calls), so the compiler cache would refuse it and compile it again in every build folder,
# about half a minute each time.
if (CCACHE_PROGRAM)
    set_property (TARGET lintoro_juce_audio PROPERTY CXX_COMPILER_LAUNCHER
                  "${CMAKE_COMMAND}" -E env CCACHE_SLOPPINESS=time_macros "${CCACHE_PROGRAM}")
endif()

# JUCE's module targets link their dependencies, so linking one of the upper modules would
# compile juce_core a second time: take each module's own sources and settings only.
function (lintoro_add_juce_module_sources target)
    foreach (module IN LISTS ARGN)
        get_target_property (module_sources juce::${module} INTERFACE_SOURCES)
        list (FILTER module_sources INCLUDE REGEX "\\.(c|cpp)$")
        target_sources (${target} PRIVATE ${module_sources})
        target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
endfunction()

# JUCE loads libjack at run time, and so does the live engine's own JACK client: only the
# headers are needed to build.
pkg_check_modules (ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules (JACK REQUIRED IMPORTED_TARGET jack)

add_library (lintoro_juce_devices STATIC)
lintoro_add_juce_module_sources (lintoro_juce_devices juce_events juce_audio_devices)
target_link_libraries (lintoro_juce_devices PUBLIC lintoro_juce_audio PkgConfig::ALSA ${CMAKE_DL_LIBS})
lintoro_export_juce_usage (lintoro_juce_devices)

# The GUI half exists only when the app is built: a command-line-only build cannot link
# GUI code even by mistake.
if (NOT LINTORO_BUILD_APP)
    return()
endif()

add_library (lintoro_juce_gui STATIC)
lintoro_add_juce_module_sources (lintoro_juce_gui juce_data_structures juce_graphics juce_gui_basics)

target_link_libraries (lintoro_juce_gui
    PUBLIC
        lintoro_juce_devices
        juce::pkgconfig_juce_graphics_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
lintoro_export_juce_usage (lintoro_juce_gui)
