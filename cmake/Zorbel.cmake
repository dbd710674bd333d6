# Shared build settings and the helpers every folder uses to declare its library, tests and
# benchmarks. Sources are globbed per folder so that adding a file needs no CMake edit.

find_package(Threads REQUIRED)

set(ZORBEL_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)
if(ZORBEL_WERROR)
    list(APPEND ZORBEL_WARNINGS -Werror)
endif()

if(ZORBEL_SANITIZE)
    string(REPLACE ";" "," _zorbel_san "${ZORBEL_SANITIZE}")
    add_compile_options(-fsanitize=${_zorbel_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${_zorbel_san})
endif()

# The fuzz build instruments every library for coverage; only the fuzz programs link libFuzzer's
# driver (fuzz/CMakeLists.txt).
if(ZORBEL_BUILD_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# zorbel_add_library(<name> DIRS <dir>... [INCLUDE_ROOT <dir>] [HEADER_ONLY] [DEPS <target>...]
#                    [PRIVATE_DEPS <target>...])
# A static library of every .cpp/.c/.h in the listed folders (not recursive, relative to the
# calling CMakeLists.txt); HEADER_ONLY makes an INTERFACE library of headers. Its headers are
# included relative to INCLUDE_ROOT (default: the calling folder). DEPS are libraries whose headers
# appear in this library's headers (PUBLIC); PRIVATE_DEPS are used by its sources only. Every
# engine library is recorded so that the layer check can compare its include lines with the
# libraries it declares.
function(zorbel_add_library name)
    cmake_parse_arguments(ARG "HEADER_ONLY" "INCLUDE_ROOT" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
    if(NOT ARG_INCLUDE_ROOT)
        set(ARG_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    get_filename_component(root "${ARG_INCLUDE_ROOT}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(sources)
    set(dirs)
    foreach(dir IN LISTS ARG_DIRS)
        get_filename_component(abs "${dir}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND dirs ${abs})
        file(GLOB found CONFIGURE_DEPENDS ${abs}/*.cpp ${abs}/*.c ${abs}/*.h)
        list(APPEND sources ${found})
    endforeach()
    set(checked ${sources})
    if(ARG_HEADER_ONLY)
        if(ARG_PRIVATE_DEPS)
            message(FATAL_ERROR "${name}: a header-only library has no sources to use PRIVATE_DEPS")
        endif()
        add_library(${name} INTERFACE ${sources})
        target_include_directories(${name} INTERFACE ${root})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    else()
        if(NOT sources)
            # A folder whose code has not been written yet still gives a linkable library.
            set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
            file(WRITE ${placeholder} "// ${name} has no sources yet\n")
            list(APPEND sources ${placeholder})
        endif()
        add_library(${name} STATIC ${sources})
        target_compile_options(${name} PRIVATE ${ZORBEL_WARNINGS})
        target_include_directories(${name} PUBLIC ${root})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
    endif()

    set_property(GLOBAL APPEND PROPERTY ZORBEL_LAYER_LIBS ${name})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_DIRS ${dirs})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_ROOT ${root})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_DEPS ${ARG_DEPS})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_FILES ${checked})
endfunction()

# zorbel_add_program(<name> SOURCES <file>... [DEPS <target>...] [LINK_WHOLE <target>...])
# An executable whose sources are checked by the layer check like a library's: they may include
# the headers of DEPS (and of those libraries' public dependencies), nothing else. LINK_WHOLE
# libraries are linked in whole, for objects that register themselves while the program starts;
# the program's code never includes them, so they give it no headers.
function(zorbel_add_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LINK_WHOLE" ${ARGN})
    set(sources)
    foreach(file IN LISTS ARG_SOURCES)
        get_filename_component(abs "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND sources ${abs})
    endforeach()
    add_executable(${name} ${sources})
    target_compile_options(${name} PRIVATE ${ZORBEL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    foreach(lib IN LISTS ARG_LINK_WHOLE)
        target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    endforeach()

    set_property(GLOBAL APPEND PROPERTY ZORBEL_LAYER_PROGRAMS ${name})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_PRIVATE_DEPS ${ARG_DEPS})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_FILES ${sources})
endfunction()

# Keeps the table's own libraries of a dependency list (third-party targets are not checked).
function(_zorbel_layer_deps out libs)
    set(internal)
    foreach(dep IN LISTS ARGN)
        if(dep IN_LIST libs)
            list(APPEND internal ${dep})
        endif()
    endforeach()
    set(${out} "${internal}" PARENT_SCOPE)
endfunction()

# zorbel_layer_check(): after every library and program is declared, writes the table of
# libraries, their folders and their declared dependencies, and the programs with theirs, for
# cmake/CheckLayers.cmake, and checks every include line against it before anything compiles.
# An include of a header from a library outside the includer's reach (see CheckLayers.cmake)
# fails the build.
function(zorbel_layer_check)
    get_property(libs GLOBAL PROPERTY ZORBEL_LAYER_LIBS)
    get_property(programs GLOBAL PROPERTY ZORBEL_LAYER_PROGRAMS)
    set(manifest ${CMAKE_BINARY_DIR}/zorbel_layers.cmake)
    set(text "# Written by zorbel_layer_check(); read by cmake/CheckLayers.cmake.\n")
    string(APPEND text "set(LAYER_LIBS ${libs})\n")
    string(APPEND text "set(LAYER_PROGRAMS ${programs})\n")
    set(all_files)
    foreach(lib IN LISTS libs programs)
        get_property(dirs GLOBAL PROPERTY ZORBEL_LAYER_${lib}_DIRS)
        get_property(root GLOBAL PROPERTY ZORBEL_LAYER_${lib}_ROOT)
        get_property(deps GLOBAL PROPERTY ZORBEL_LAYER_${lib}_DEPS)
        get_property(private_deps GLOBAL PROPERTY ZORBEL_LAYER_${lib}_PRIVATE_DEPS)
        get_property(files GLOBAL PROPERTY ZORBEL_LAYER_${lib}_FILES)
        _zorbel_layer_deps(deps "${libs}" ${deps})
        _zorbel_layer_deps(private_deps "${libs}" ${private_deps})
        string(APPEND text "set(LAYER_${lib}_DIRS \"${dirs}\")\n")
        string(APPEND text "set(LAYER_${lib}_ROOT \"${root}\")\n")
        string(APPEND text "set(LAYER_${lib}_DEPS \"${deps}\")\n")
        string(APPEND text "set(LAYER_${lib}_PRIVATE_DEPS \"${private_deps}\")\n")
        string(APPEND text "set(LAYER_${lib}_FILES \"${files}\")\n")
        list(APPEND all_files ${files})
    endforeach()
    file(GENERATE OUTPUT ${manifest} CONTENT "${text}")
    set(stamp ${CMAKE_BINARY_DIR}/zorbel_layers.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${all_files} ${manifest} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
        COMMENT "Checking that every library and program includes only what it depends on"
        VERBATIM)
    add_custom_target(layer_check ALL DEPENDS ${stamp})
    foreach(lib IN LISTS libs programs)
        add_dependencies(${lib} layer_check)
    endforeach()
endfunction()

# zorbel_add_tests(<area> DEPS <target>... [LABELS <label>...]): the GoogleTest programs of
# tests/<area>. Files named *ConcurrencyTest.cpp form <area>_concurrency_tests, labelled
# "concurrency": the ThreadSanitizer run builds and runs only those (ctest -L concurrency). The
# other files form <area>_tests with the given labels (a program labelled "concurrency" runs under
# ThreadSanitizer whole). Each test is registered with CTest as "<area>.<Suite>.<Test>".
# ZORBEL_TEST_LABEL, when set, keeps only the programs carrying that label, so a sanitizer build
# builds only what it runs. Every program is also added to the custom target tests_<label> of
# each of its labels, and to tests_whole.
set(ZORBEL_SHUFFLE_SEED 1212 CACHE STRING
    "Seed (1 to 99999) of the whole, shuffled run of each test program")

# Tests never reach a real sound device: an engine loaded by a test opens SDL's silent back end
# unless the test names another. Probing the machine's ALSA devices instead takes seconds (minutes
# under ThreadSanitizer, which rescans its module list on every plug-in the probe loads and drops).
set(ZORBEL_TEST_ENVIRONMENT "SDL_AUDIODRIVER=dummy")

function(zorbel_add_tests area)
    cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
    find_package(GTest REQUIRED)
    include(GoogleTest)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
    set(concurrent ${sources})
    list(FILTER concurrent INCLUDE REGEX "ConcurrencyTest\\.cpp$")
    list(FILTER sources EXCLUDE REGEX "ConcurrencyTest\\.cpp$")
    _zorbel_test_program(${area}_tests "${sources}" "${ARG_DEPS}" "${ARG_LABELS}" ${area})
    set(concurrent_labels concurrency ${ARG_LABELS})
    list(REMOVE_DUPLICATES concurrent_labels)
    _zorbel_test_program(${area}_concurrency_tests "${concurrent}" "${ARG_DEPS}" "${concurrent_labels}" ${area})
endfunction()

function(_zorbel_test_program target sources deps labels area)
    if(NOT sources)
        return()
    endif()
    if(ZORBEL_TEST_LABEL AND NOT ZORBEL_TEST_LABEL IN_LIST labels)
        return()
    endif()
    add_executable(${target} ${sources})
    target_compile_options(${target} PRIVATE ${ZORBEL_WARNINGS})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${deps} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target}
        TEST_PREFIX "${area}."
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ENVIRONMENT ${ZORBEL_TEST_ENVIRONMENT})
    # Labels are set by a file CTest reads after the discovered tests: gtest_discover_tests cannot
    # pass a list (two labels) through its PROPERTIES.
    if(labels)
        set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
        file(WRITE ${label_file}
            "if(${target}_TESTS)\n"
            "    set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
    endif()
    # The whole program once more in one process, in a shuffled order with a fixed seed (gtest
    # prints it), so that a test relying on another's leftovers fails here.
    # GL programs skip every test when no EGL display opens; their whole run then reports itself
    # skipped too, never passed (and a failure among skipped tests still fails).
    add_test(NAME ${area}.${target}.WholeShuffled
        COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/RunWholeProgram.sh $<TARGET_FILE:${target}> --gtest_shuffle
                --gtest_random_seed=${ZORBEL_SHUFFLE_SEED}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # Labelled "whole" as well: the sanitizer step runs each program once in one process. The
    # timeout only catches a hang: the host program under the sanitizers on two busy cores runs
    # for minutes.
    set(whole_labels ${labels} whole)
    set_tests_properties(${area}.${target}.WholeShuffled PROPERTIES TIMEOUT 1200 LABELS "${whole_labels}" SKIP_RETURN_CODE 77
        ENVIRONMENT ${ZORBEL_TEST_ENVIRONMENT})
    set_property(GLOBAL APPEND PROPERTY ZORBEL_TEST_PROGRAMS ${target})
    # tests_whole: every program with what its tests start, so that the sanitizer step, which runs
    # label "whole", builds no benchmark, tool or data it never runs.
    if(NOT TARGET tests_whole)
        add_custom_target(tests_whole)
    endif()
    add_dependencies(tests_whole ${target})
    foreach(label IN LISTS labels)
        if(NOT TARGET tests_${label})
            add_custom_target(tests_${label})
        endif()
        add_dependencies(tests_${label} ${target})
    endforeach()
endfunction()
