/*
 * Gives the script's checks, instants and patterns access by position that yields null outside the
 * container, and sizes the instant table.
 */
#include "worldmap/script_model.h"

namespace {

// V is deduced as const for const callers, so one body serves both forms of At.
template <class V>
auto* Element(V& items, int position) {
    return position >= 0 && static_cast<size_t>(position) < items.size() ? &items[static_cast<size_t>(position)]
                                                                         : nullptr;
}

}  // namespace

ScriptCheck* ScriptCheckList::At(int position) { return Element(checks_, position); }
const ScriptCheck* ScriptCheckList::At(int position) const { return Element(checks_, position); }

bool ScriptCheckList::Replace(int position, const ScriptCheck& check) {
    ScriptCheck* slot = At(position);
    if (!slot) return false;
    *slot = check;
    return true;
}

void ScriptInstantTable::Resize(int n) {
    // Zero or a negative count empties the table.
    instants_.assign(n > 0 ? static_cast<size_t>(n) : 0, ScriptInstant{});
}

void ScriptInstantTable::Grow(int n) {
    // Does nothing for a smaller count. Growing may move the entries, so pointers taken from At
    // must be fetched again.
    if (n > GetCount()) instants_.resize(static_cast<size_t>(n));
}

ScriptInstant* ScriptInstantTable::At(int number) { return Element(instants_, number); }
const ScriptInstant* ScriptInstantTable::At(int number) const { return Element(instants_, number); }

ScriptPattern* ScriptPatternList::At(int position) { return Element(patterns_, position); }
