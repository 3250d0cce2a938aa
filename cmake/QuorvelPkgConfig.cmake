# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# quorvel_configure_pc(TEMPLATE OUTPUT)
# Configures a pkg-config file that finds its prefix from its own place
# (${pcfiledir}), so that cmake --install --prefix may put it anywhere.
function(quorvel_configure_pc template output)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
        set(QUORVEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    else()
        file(RELATIVE_PATH to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
        string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
        set(QUORVEL_PC_PREFIX "\${pcfiledir}/${to_prefix}")
    endif()
    foreach(kind LIBDIR INCLUDEDIR)
        if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
            set(QUORVEL_PC_${kind} "${CMAKE_INSTALL_${kind}}")
        else()
            set(QUORVEL_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
        endif()
    endforeach()
    configure_file(${template} ${output} @ONLY)
endfunction()
