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
