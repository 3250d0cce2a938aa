#include "group_observers.h"

namespace quorvel {

// Group events are not dispatched yet.
void onMemberJoin(const char *, const char **, uint32_t)
{ }
void onMemberQuit(const char *, const char **, uint32_t)
{ }
void onMemberUpdate(const char *, const char **, uint32_t)
{ }
void onGroupAdd(const char *)
{ }
void onGroupDelete(const char *)
{ }
void onGroupUpdate(const char *)
{ }

} // namespace quorvel
