// The update task of a build without the updater (the Windows build until its HTTP,
// signature and ZIP pieces are there): the start goes on without an update check.
#include "updates/update_task.h"

namespace veluna {

Status start_update_task(App&) { return {}; }

}  // namespace veluna
