#pragma once

#include <string>

namespace bench {

// The source tree, fixed at configure time: __FILE__ may be relative when the
// compiler cache rewrites paths.
inline std::string SourceDir() { return KESTRA_SOURCE_DIR; }

}  // namespace bench
