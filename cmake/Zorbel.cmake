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

# zorbel_add_library(<name> DIRS <dir>... [INCLUDE_ROOT <dir>] [DEPS <target>...]
#                    [PRIVATE_DEPS <target>...])
# A static library of every .cpp/.c/.h in the listed folders (not recursive, relative to the
# calling CMakeLists.txt). Its headers are included relative to INCLUDE_ROOT (default: the calling
# folder). DEPS are libraries whose headers appear in this library's headers (PUBLIC); PRIVATE_DEPS
# are used by its sources only. Every engine library is recorded so that the layer check can
# compare its include lines with the libraries it declares.
function(zorbel_add_library name)
    cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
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

    set_property(GLOBAL APPEND PROPERTY ZORBEL_LAYER_LIBS ${name})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_DIRS ${dirs})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_ROOT ${root})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_DEPS ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    set_property(GLOBAL PROPERTY ZORBEL_LAYER_${name}_FILES ${checked})
endfunction()

# zorbel_layer_check(): after every library is declared, writes the table of libraries, their
# folders and their declared dependencies for cmake/CheckLayers.cmake, and checks every include
# line of every library against it before anything compiles. An include of a header from a
# library that is not a declared (direct or indirect) dependency fails the build.
function(zorbel_layer_check)
    get_property(libs GLOBAL PROPERTY ZORBEL_LAYER_LIBS)
    set(manifest ${CMAKE_BINARY_DIR}/zorbel_layers.cmake)
    set(text "# Written by zorbel_layer_check(); read by cmake/CheckLayers.cmake.\n")
    string(APPEND text "set(LAYER_LIBS ${libs})\n")
    set(all_files)
    foreach(lib IN LISTS libs)
        get_property(dirs GLOBAL PROPERTY ZORBEL_LAYER_${lib}_DIRS)
        get_property(root GLOBAL PROPERTY ZORBEL_LAYER_${lib}_ROOT)
        get_property(deps GLOBAL PROPERTY ZORBEL_LAYER_${lib}_DEPS)
        get_property(files GLOBAL PROPERTY ZORBEL_LAYER_${lib}_FILES)
        set(internal)
        foreach(dep IN LISTS deps)
            if(dep IN_LIST libs)
                list(APPEND internal ${dep})
            endif()
        endforeach()
        string(APPEND text "set(LAYER_${lib}_DIRS \"${dirs}\")\n")
        string(APPEND text "set(LAYER_${lib}_ROOT \"${root}\")\n")
        string(APPEND text "set(LAYER_${lib}_DEPS \"${internal}\")\n")
        string(APPEND text "set(LAYER_${lib}_FILES \"${files}\")\n")
        list(APPEND all_files ${files})
    endforeach()
    file(GENERATE OUTPUT ${manifest} CONTENT "${text}")
    set(stamp ${CMAKE_BINARY_DIR}/zorbel_layers.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${all_files} ${manifest} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
        COMMENT "Checking that every library includes only what it depends on"
        VERBATIM)
    add_custom_target(layer_check ALL DEPENDS ${stamp})
    foreach(lib IN LISTS libs)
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
# each of its labels.
set(ZORBEL_SHUFFLE_SEED 1212 CACHE STRING
    "Seed (1 to 99999) of the whole, shuffled run of each test program")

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
        PROPERTIES TIMEOUT 300)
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
    set_tests_properties(${area}.${target}.WholeShuffled PROPERTIES TIMEOUT 300 LABELS "${labels}" SKIP_RETURN_CODE 77)
    set_property(GLOBAL APPEND PROPERTY ZORBEL_TEST_PROGRAMS ${target})
    foreach(label IN LISTS labels)
        if(NOT TARGET tests_${label})
            add_custom_target(tests_${label})
        endif()
        add_dependencies(tests_${label} ${target})
    endforeach()
endfunction()
