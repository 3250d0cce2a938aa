# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Gives the keywords of doxygen's Qt help project their plain names, so that
# Qt Creator's context help finds "Quorvel::login" as it finds
# "QObject::connect": doxygen writes the id "Quorvel::login_a0edff...", with
# its anchor appended, and the signature as the name.
#
#   cmake -DQHP=html/index.qhp -P plain_keywords.cmake
file(READ "${QHP}" project)
string(REGEX REPLACE "<keyword name=\"[^\"]*\" id=\"([^\"]*)_(a[0-9a-f]+)?\""
    "<keyword name=\"\\1\" id=\"\\1\"" project "${project}")
if(project MATCHES "<keyword [^>]*id=\"[^\"]*_a[0-9a-f]+\"")
    message(FATAL_ERROR "${QHP} keeps a keyword with an anchor in its id: ${CMAKE_MATCH_0}")
endif()
file(WRITE "${QHP}" "${project}")
