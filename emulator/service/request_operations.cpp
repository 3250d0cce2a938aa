// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "service/request_operations.h"

namespace timemu {

// Checks names against kRequestOperations, by exact and case-sensitive match, and joins them into
// a readable list, so both functions follow that array without changes here.
bool isRequestOperation(const std::string &operation)
{
    for (const char *known : kRequestOperations) {
        if (operation == known)
            return true;
    }
    return false;
}

std::string requestOperationList()
{
    std::string list;
    for (const char *name : kRequestOperations)
        list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

} // namespace timemu
