#include "logging.h"

Q_LOGGING_CATEGORY(lcQuorvel, "quorvel")
