# LINTORO_UNITY_BUILD=ON (the test command's choice) compiles each target's sources a few at a
# time, as one translation unit. Most of a source's compile time is parsing JUCE's headers
# (Timecode.cpp: 1.7 s of 1.8 s under the sanitizers), so a group pays for them once: the
# sanitizer build's own code took 297 s without and 143 s with (compiled alone, the cache off).
#
# CMake's own unity build is not used: it writes absolute paths into the files it makes, so a
# fresh clone's files would differ from the last one's and the compiler cache would miss them
# all. These include each source by its path from the group's file, the same in any clone.
#
# A source stays alone where it sets SKIP_UNITY_BUILD_INCLUSION (it needs its own includes
# first) or has definitions or include folders of its own. Sources with their own options are
# grouped with sources that have the same options, and the group carries them.

option (LINTORO_UNITY_BUILD "Compile each target's sources a few at a time, as one translation unit" OFF)
set (LINTORO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per translation unit in a unity build")

function (lintoro_source_stays_alone target source result)
    foreach (property SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_FLAGS GENERATED)
        get_source_file_property (value "${source}" TARGET_DIRECTORY ${target} ${property})

        if (value)
            set (${result} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()

    set (${result} FALSE PARENT_SCOPE)
endfunction()

# Writes a group's file only when its text changes, so that CMake running again rebuilds nothing.
function (lintoro_write_unity_source path sources)
    get_filename_component (folder "${path}" DIRECTORY)
    set (text "// Made by CMake for a unity build: these sources compile as one.\n")

    foreach (source IN LISTS sources)
        file (RELATIVE_PATH included "${folder}" "${source}")
        string (APPEND text "#include \"${included}\"\n")
    endforeach()

    file (CONFIGURE OUTPUT "${path}" CONTENT "${text}" @ONLY)
endfunction()

function (lintoro_unity_build_target target)
    get_target_property (type ${target} TYPE)

    if (NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        return()
    endif()

    get_target_property (sources ${target} SOURCES)
    get_target_property (folder ${target} SOURCE_DIR)
    get_target_property (binary_folder ${target} BINARY_DIR)

    set (kept)
    set (groups)

    foreach (source IN LISTS sources)
        if (NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
            list (APPEND kept "${source}")
            continue()
        endif()

        cmake_path (ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" NORMALIZE OUTPUT_VARIABLE path)
        lintoro_source_stays_alone (${target} "${path}" alone)

        if (alone)
            list (APPEND kept "${source}")
            continue()
        endif()

        get_source_file_property (options "${path}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)

        if (NOT options)
            set (options "")
        endif()

        # One list of sources per distinct set of options, named by its hash.
        string (MD5 key "${options}")

        if (NOT key IN_LIST groups)
            list (APPEND groups ${key})
            set (group_options_${key} "${options}")
            set (group_sources_${key})
        endif()

        list (APPEND group_sources_${key} "${path}")
    endforeach()

    set (unity_sources)

    foreach (key IN LISTS groups)
        set (members ${group_sources_${key}})
        list (LENGTH members count)

        # A single source gains nothing from a group of one.
        if (count LESS 2)
            list (APPEND kept ${members})
            continue()
        endif()

        math (EXPR last "${count} - 1")

        foreach (first RANGE 0 ${last} ${LINTORO_UNITY_BATCH_SIZE})
            list (SUBLIST members ${first} ${LINTORO_UNITY_BATCH_SIZE} batch)
            list (LENGTH unity_sources number)
            set (unity_source "${binary_folder}/unity/${target}-${number}.cpp")
            lintoro_write_unity_source ("${unity_source}" "${batch}")
            list (APPEND unity_sources "${unity_source}")

            # GCC takes a class in an anonymous namespace of an included file for one in a header,
            # shared by many sources, and warns where a class outside derives from it (a test and
            # its fixture). Here the file is a source, included once.
            set_source_files_properties ("${unity_source}" TARGET_DIRECTORY ${target}
                                         PROPERTIES COMPILE_OPTIONS "${group_options_${key}};-Wno-subobject-linkage")
        endforeach()
    endforeach()

    set_property (TARGET ${target} PROPERTY SOURCES ${kept} ${unity_sources})
endfunction()

# Every target of the project's own code under a folder; JUCE's own parts (lintoro_juce_*)
# keep JUCE's one source per module.
function (lintoro_unity_build directory)
    if (NOT LINTORO_UNITY_BUILD)
        return()
    endif()

    get_property (targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)

    foreach (target IN LISTS targets)
        if (NOT target MATCHES "^lintoro_juce_")
            lintoro_unity_build_target (${target})
        endif()
    endforeach()

    get_property (subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)

    foreach (subdirectory IN LISTS subdirectories)
        lintoro_unity_build ("${subdirectory}")
    endforeach()
endfunction()
