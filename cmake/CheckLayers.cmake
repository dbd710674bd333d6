# cmake -DMANIFEST=<zorbel_layers.cmake> -P CheckLayers.cmake
#
# Fails when a library's or a program's source or header includes a header of a library outside
# its reach. The reach of a library is itself, its direct dependencies (public and private) and
# every library those reach through public dependencies: a private dependency gives headers to the
# library that declares it and to no one above, as the compiler's include paths do. A program's
# dependencies are all its own (private). The manifest, written by zorbel_layer_check() from the
# library table in src/CMakeLists.txt and the programs declared with zorbel_add_program(), lists
# each library's folders, include root, declared engine dependencies and files, and each
# program's dependencies and files. Quoted includes are resolved the way the compiler finds them:
# next to the including file first, then under each library's include root.

cmake_minimum_required(VERSION 3.25)

if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "CheckLayers: no manifest given (-DMANIFEST=...)")
endif()
include("${MANIFEST}")

set(roots)
foreach(lib IN LISTS LAYER_LIBS)
    list(APPEND roots "${LAYER_${lib}_ROOT}")
    foreach(dir IN LISTS LAYER_${lib}_DIRS)
        string(MAKE_C_IDENTIFIER "${dir}" key)
        set(OWNER_${key} ${lib})
    endforeach()
endforeach()
list(REMOVE_DUPLICATES roots)

# What a library offers to those that depend on it: itself and, through its public dependencies,
# theirs.
foreach(lib IN LISTS LAYER_LIBS)
    set(offered ${lib})
    set(pending ${LAYER_${lib}_DEPS})
    while(pending)
        list(POP_FRONT pending dep)
        if(NOT dep IN_LIST offered)
            list(APPEND offered ${dep})
            list(APPEND pending ${LAYER_${dep}_DEPS})
        endif()
    endwhile()
    set(OFFERED_${lib} ${offered})
endforeach()

# Everything a library or program may include: itself and what each of its direct dependencies
# offers.
foreach(lib IN LISTS LAYER_LIBS LAYER_PROGRAMS)
    set(reach ${lib})
    foreach(dep IN LISTS LAYER_${lib}_DEPS LAYER_${lib}_PRIVATE_DEPS)
        list(APPEND reach ${OFFERED_${dep}})
    endforeach()
    list(REMOVE_DUPLICATES reach)
    set(REACH_${lib} ${reach})
endforeach()

set(problems "")
foreach(lib IN LISTS LAYER_LIBS LAYER_PROGRAMS)
    foreach(file IN LISTS LAYER_${lib}_FILES)
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
        get_filename_component(here "${file}" DIRECTORY)
        set(bases "${here}" ${roots})
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
            set(resolved "")
            foreach(base IN LISTS bases)
                if(EXISTS "${base}/${included}" AND NOT IS_DIRECTORY "${base}/${included}")
                    get_filename_component(resolved "${base}/${included}" ABSOLUTE)
                    break()
                endif()
            endforeach()
            if(NOT resolved)
                continue() # not a header of ours (generated, or a system header written with quotes)
            endif()
            get_filename_component(folder "${resolved}" DIRECTORY)
            string(MAKE_C_IDENTIFIER "${folder}" key)
            set(owner "${OWNER_${key}}")
            if(NOT owner OR owner STREQUAL lib)
                continue()
            endif()
            if(NOT owner IN_LIST REACH_${lib})
                string(APPEND problems
                    "  ${lib}: ${file} includes \"${included}\" of ${owner}, which ${lib} does not depend on\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "Library layers: an include points up or across the declared dependencies.\n"
        "Declare the dependency in the library table (src/CMakeLists.txt) or the program's\n"
        "zorbel_add_program() if it points down (a public one where the header is reached through\n"
        "another library), or turn the call around with a registration hook if it points up:\n${problems}")
endif()
