#include "service/service.h"

#include <atomic>

namespace timemu {

uint64_t Service::newSessionNumber()
{
    static std::atomic<uint64_t> last {0};
    return ++last;
}

} // namespace timemu
