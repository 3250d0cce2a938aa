# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# The one place that chooses and finds Qt. The apps, tests and benchmarks
# link the versionless targets (Qt::Core, Qt::Test, ...); a part that needs
# another module finds it the same way:
#   find_package(${QUORVEL_QT} ${QUORVEL_QT_MIN_VERSION} REQUIRED COMPONENTS Widgets)
# and links Qt::Widgets. The library links ${QUORVEL_QT}::Core, the name its
# installed package hands on to hosts, which need no versionless targets.
#
# What differs between the Qt 5 and the Qt 6 build of the library, so that
# both install side by side in one prefix:
#   QUORVEL_QT               Qt5 or Qt6, the prefix of Qt's own packages
#   QUORVEL_QT_MIN_VERSION   the oldest Qt of that major version we build on
#   QUORVEL_PACKAGE_NAME     the CMake package: QuorvelQt5 or QuorvelQt6
#   QUORVEL_PC_NAME          the pkg-config name: quorvel-qt5 or quorvel-qt6
#   QUORVEL_LIBRARY_NAME     the library's file name: quorvel (kept from before
#                            the Qt 6 build, for its soname) or quorvel-qt6
#   QUORVEL_HEADER_ROOT      the folder hosts get on their include path, which
#                            holds quorvel/quorvel.h: include, or include/quorvel-qt6
#   QUORVEL_OLD_PACKAGE_NAME the Qt 5 package's name from before the Qt 6
#                            build, which still finds it (empty for Qt 6)
# The emulator does not use Qt and installs the same files from both builds.

# Qt 6 first: a plain configure takes it where it is installed.
if(NOT DEFINED CACHE{QUORVEL_QT_MAJOR})
    find_package(Qt6 6.4 QUIET COMPONENTS Core)
    if(Qt6_FOUND)
        set(quorvel_default_qt_major 6)
    else()
        set(quorvel_default_qt_major 5)
    endif()
endif()
set(QUORVEL_QT_MAJOR ${quorvel_default_qt_major} CACHE STRING
    "The Qt major version to build against: 6, or 5 (default: 6 where it is installed)")
set_property(CACHE QUORVEL_QT_MAJOR PROPERTY STRINGS 6 5)

if(QUORVEL_QT_MAJOR STREQUAL "5")
    set(QUORVEL_QT_MIN_VERSION 5.15)
    set(QUORVEL_LIBRARY_NAME quorvel)
    set(QUORVEL_HEADER_ROOT ${CMAKE_INSTALL_INCLUDEDIR})
    set(QUORVEL_OLD_PACKAGE_NAME Quorvel)
elseif(QUORVEL_QT_MAJOR STREQUAL "6")
    set(QUORVEL_QT_MIN_VERSION 6.4)
    set(QUORVEL_LIBRARY_NAME quorvel-qt6)
    set(QUORVEL_HEADER_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/quorvel-qt6)
    set(QUORVEL_OLD_PACKAGE_NAME "")
else()
    message(FATAL_ERROR "QUORVEL_QT_MAJOR is \"${QUORVEL_QT_MAJOR}\"; it must be 6 or 5")
endif()
set(QUORVEL_QT Qt${QUORVEL_QT_MAJOR})
set(QUORVEL_PACKAGE_NAME QuorvelQt${QUORVEL_QT_MAJOR})
set(QUORVEL_PC_NAME quorvel-qt${QUORVEL_QT_MAJOR})

# Qt Test only for the tests, so that the library alone needs Qt Core alone.
set(quorvel_qt_components Core)
if(BUILD_TESTING)
    list(APPEND quorvel_qt_components Test)
endif()
find_package(${QUORVEL_QT} ${QUORVEL_QT_MIN_VERSION} REQUIRED COMPONENTS ${quorvel_qt_components})
