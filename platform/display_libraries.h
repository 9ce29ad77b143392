#pragma once

// Set in builds under the address sanitizer, by either compiler.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRA_ADDRESS_SANITIZER 1
#endif
#endif

namespace platform {

// Under the leak checker only: pins the system libraries SDL loads for the
// display and sound, so that they stay loaded until exit. SDL unloads them
// when it shuts down, and the buffers they keep for the process's life then
// show in leak reports with no library name that a suppression could match.
// Elsewhere it does nothing.
void KeepDisplayLibrariesLoadedUnderLeakCheck();

}  // namespace platform
