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
#   QUORVEL_PACKAGE_NAME     the CMake package: Quorvel or QuorvelQt6
#   QUORVEL_LIBRARY_NAME     the library's file and pkg-config name: quorvel or quorvel-qt6
#   QUORVEL_HEADER_ROOT      the folder hosts get on their include path, which
#                            holds quorvel/quorvel.h: include, or include/quorvel-qt6
# The emulator does not use Qt and installs the same files from both builds.

set(QUORVEL_QT_MAJOR 5 CACHE STRING "The Qt major version to build against: 5 or 6")
set_property(CACHE QUORVEL_QT_MAJOR PROPERTY STRINGS 5 6)

if(QUORVEL_QT_MAJOR STREQUAL "5")
    set(QUORVEL_QT_MIN_VERSION 5.15)
    set(QUORVEL_PACKAGE_NAME Quorvel)
    set(QUORVEL_LIBRARY_NAME quorvel)
    set(QUORVEL_HEADER_ROOT ${CMAKE_INSTALL_INCLUDEDIR})
elseif(QUORVEL_QT_MAJOR STREQUAL "6")
    set(QUORVEL_QT_MIN_VERSION 6.4)
    set(QUORVEL_PACKAGE_NAME QuorvelQt6)
    set(QUORVEL_LIBRARY_NAME quorvel-qt6)
    set(QUORVEL_HEADER_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/quorvel-qt6)
else()
    message(FATAL_ERROR "QUORVEL_QT_MAJOR is \"${QUORVEL_QT_MAJOR}\"; it must be 5 or 6")
endif()
set(QUORVEL_QT Qt${QUORVEL_QT_MAJOR})

# Qt Test only for the tests, so that the library alone needs Qt Core alone.
set(quorvel_qt_components Core)
if(QUORVEL_BUILD_TESTS)
    list(APPEND quorvel_qt_components Test)
endif()
find_package(${QUORVEL_QT} ${QUORVEL_QT_MIN_VERSION} REQUIRED COMPONENTS ${quorvel_qt_components})
