# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Shows that exporting a variable of the emulator before ctest changes no
# test: every test of the build sets each variable that the emulator's
# README documents itself, with any value exported to something else.
#
#   cmake -DREADME=emulator/README.md -DBUILD_DIR=... -DCTEST=... -P pinned_environment.cmake

file(READ "${README}" readme)
string(REGEX MATCHALL "QUORVEL_EMULATOR_[A-Z0-9_]+" documented "${readme}")
list(REMOVE_DUPLICATES documented)
list(LENGTH documented documented_count)
if(documented_count EQUAL 0)
    message(FATAL_ERROR "${README} documents no QUORVEL_EMULATOR_ variable")
endif()

set(exported)
foreach(variable IN LISTS documented)
    list(APPEND exported "${variable}=exported before ctest")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${exported}
        ${CTEST} --show-only=json-v1 --test-dir "${BUILD_DIR}"
    OUTPUT_VARIABLE tests_json RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest --show-only=json-v1 failed: ${status}")
endif()

string(JSON test_count LENGTH "${tests_json}" tests)
if(test_count EQUAL 0)
    message(FATAL_ERROR "ctest lists no test in ${BUILD_DIR}")
endif()
set(unpinned)
math(EXPR last_test "${test_count} - 1")
foreach(t RANGE ${last_test})
    string(JSON name GET "${tests_json}" tests ${t} name)
    set(environment)
    string(JSON property_count ERROR_VARIABLE no_properties LENGTH "${tests_json}" tests ${t} properties)
    if(NOT no_properties AND property_count GREATER 0)
        math(EXPR last_property "${property_count} - 1")
        foreach(p RANGE ${last_property})
            string(JSON property GET "${tests_json}" tests ${t} properties ${p} name)
            if(property STREQUAL "ENVIRONMENT")
                string(JSON entry_count LENGTH "${tests_json}" tests ${t} properties ${p} value)
                math(EXPR last_entry "${entry_count} - 1")
                foreach(e RANGE ${last_entry})
                    string(JSON entry GET "${tests_json}" tests ${t} properties ${p} value ${e})
                    list(APPEND environment "${entry}")
                endforeach()
            endif()
        endforeach()
    endif()
    foreach(variable IN LISTS documented)
        set(set_by_test FALSE)
        foreach(entry IN LISTS environment)
            if(entry MATCHES "^${variable}=")
                set(set_by_test TRUE)
            endif()
        endforeach()
        if(NOT set_by_test)
            list(APPEND unpinned "${name}: ${variable}")
        endif()
    endforeach()
endforeach()

if(unpinned)
    list(JOIN unpinned "\n  " unpinned_lines)
    message(FATAL_ERROR "an exported value reaches these tests:\n  ${unpinned_lines}")
endif()
message(STATUS "${test_count} tests set each of the ${documented_count} variables that the emulator documents")
