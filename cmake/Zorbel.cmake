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

# zorbel_add_library(<name> DIRS <dir>... [DEPS <target>...] [PUBLIC_INCLUDE <dir>...])
# A static library of every .cpp/.c in the listed folders (not recursive).
function(zorbel_add_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PUBLIC_INCLUDE" ${ARGN})
    set(sources)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS
            ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c
            ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        # A folder whose code has not been written yet still gives a linkable library.
        set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(WRITE ${placeholder} "// ${name} has no sources yet\n")
        list(APPEND sources ${placeholder})
    endif()
    add_library(${name} STATIC ${sources})
    target_compile_options(${name} PRIVATE ${ZORBEL_WARNINGS})
    target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# zorbel_add_tests(<area> DEPS <target>...): one GoogleTest program of every .cpp in
# tests/<area>; each test is registered with CTest as "<area>.<Suite>.<Test>".
# Suites whose name ends in "Concurrency" are the ones the ThreadSanitizer run picks.
function(zorbel_add_tests area)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    find_package(GTest REQUIRED)
    include(GoogleTest)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${area}_tests ${sources})
    target_compile_options(${area}_tests PRIVATE ${ZORBEL_WARNINGS})
    target_include_directories(${area}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${area}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${area}_tests
        TEST_PREFIX "${area}."
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300)
endfunction()
