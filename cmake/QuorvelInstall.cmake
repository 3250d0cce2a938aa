# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# What the component "library" installs for hosts: each library with its
# public headers, and one CMake package that names them all, with a
# pkg-config file for each library. A new public library is one call:
#   quorvel_install_library(TARGET HEADERS header...)
# The emulator installs its own parts as the component "emulator"
# (emulator/CMakeLists.txt).

set(QUORVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${QUORVEL_PACKAGE_NAME})
# The emulator's targets, the same for either Qt build, in a folder of their
# own that both packages reach.
set(QUORVEL_EMULATOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvelEmulator)

# quorvel_install_library(TARGET HEADERS header...): the library into the
# package's targets, its headers under quorvel/ on the package's include path.
function(quorvel_install_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" HEADERS)
    install(TARGETS ${target} EXPORT ${QUORVEL_PACKAGE_NAME}Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
        INCLUDES DESTINATION ${QUORVEL_HEADER_ROOT})
    install(FILES ${arg_HEADERS} DESTINATION ${QUORVEL_HEADER_ROOT}/quorvel COMPONENT library)
endfunction()

# quorvel_install_package(): the CMake package of the libraries installed
# above, and the pkg-config file; for Qt 5 also the old names of both.
# QUORVEL_SDK (emulator or vendor) and QUORVEL_PC_TIM_LIBS say which libtim
# the libraries link.
function(quorvel_install_package)
    install(EXPORT ${QUORVEL_PACKAGE_NAME}Targets NAMESPACE Quorvel::
        DESTINATION ${QUORVEL_CMAKE_DIR} COMPONENT library)

    # The emulator's targets file, as the package's config file reaches it.
    file(RELATIVE_PATH QUORVEL_EMULATOR_TARGETS_DIR /${QUORVEL_CMAKE_DIR} /${QUORVEL_EMULATOR_CMAKE_DIR})
    if(QUORVEL_EMULATOR_TARGETS_DIR)
        string(APPEND QUORVEL_EMULATOR_TARGETS_DIR /)
    endif()
    quorvel_install_config(${PROJECT_SOURCE_DIR}/cmake/QuorvelConfig.cmake.in
        ${QUORVEL_PACKAGE_NAME} ${QUORVEL_CMAKE_DIR})

    file(RELATIVE_PATH QUORVEL_PC_HEADER_SUBDIR /${CMAKE_INSTALL_INCLUDEDIR} /${QUORVEL_HEADER_ROOT})
    if(QUORVEL_PC_HEADER_SUBDIR)
        string(PREPEND QUORVEL_PC_HEADER_SUBDIR /)
    endif()
    quorvel_install_pc(${PROJECT_SOURCE_DIR}/cmake/quorvel.pc.in ${QUORVEL_PC_NAME})
    quorvel_install_pc(${PROJECT_SOURCE_DIR}/cmake/quorvel-client.pc.in ${QUORVEL_PC_NAME}-client)

    if(QUORVEL_OLD_PACKAGE_NAME)
        # Hosts written before the Qt 6 build find the same package under its
        # old names: a config file and a .pc file that hand on to the new ones.
        quorvel_install_config(${PROJECT_SOURCE_DIR}/cmake/QuorvelOldNameConfig.cmake.in
            ${QUORVEL_OLD_PACKAGE_NAME} ${CMAKE_INSTALL_LIBDIR}/cmake/${QUORVEL_OLD_PACKAGE_NAME})
        quorvel_install_pc(${PROJECT_SOURCE_DIR}/cmake/quorvel-old-name.pc.in quorvel)
    endif()
endfunction()

# quorvel_install_config(TEMPLATE PACKAGE DESTINATION): PACKAGEConfig.cmake
# made from TEMPLATE, and its version file.
function(quorvel_install_config template package destination)
    set(config ${PROJECT_BINARY_DIR}/${package}Config.cmake)
    set(version ${PROJECT_BINARY_DIR}/${package}ConfigVersion.cmake)
    configure_package_config_file(${template} ${config} INSTALL_DESTINATION ${destination})
    write_basic_package_version_file(${version} COMPATIBILITY SameMajorVersion)
    install(FILES ${config} ${version} DESTINATION ${destination} COMPONENT library)
endfunction()

# quorvel_install_pc(TEMPLATE NAME): NAME.pc made from TEMPLATE.
function(quorvel_install_pc template name)
    quorvel_configure_pc(${template} ${PROJECT_BINARY_DIR}/${name}.pc)
    install(FILES ${PROJECT_BINARY_DIR}/${name}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
endfunction()
