// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "service/request_operations.h"

namespace timemu {

bool isRequestOperation(const std::string &operation)
{
    for (const char *known : kRequestOperations) {
        if (operation == known)
            return true;
    }
    return false;
}

} // namespace timemu
