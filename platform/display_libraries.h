#pragma once

namespace platform {

// Under the leak checker only: pins the system libraries SDL loads for the
// display and sound, so that they stay loaded until exit. SDL unloads them
// when it shuts down, and the buffers they keep for the process's life then
// show in leak reports with no library name that a suppression could match.
// Elsewhere it does nothing.
void KeepDisplayLibrariesLoadedUnderLeakCheck();

}  // namespace platform
