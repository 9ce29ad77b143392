#include "shell/core/player_records.h"

#include <algorithm>

namespace shell {

void CPlayerRecords::AddDocPage(int32_t page) {
    if (std::find(docPages_.begin(), docPages_.end(), page) == docPages_.end()) docPages_.push_back(page);
}

}  // namespace shell
