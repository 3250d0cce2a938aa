#include "bench_support.h"

#include <quorvel/quorvel.h>

namespace bench {

void prepareEmulator()
{
    timemu::reset();
    timemu::setRequestMode(timemu::RequestMode::Manual);
    timemu::setJournalEnabled(false);
    Quorvel::getInstance()->initIM();
}

} // namespace bench
