/*
 * Holds one shared client pointer; while it is null, readers get the empty state instead.
 */
#include "ui/toolkit/client_state.h"

namespace {

CNoClientState g_emptyState;
IUiClientState* g_state = nullptr;

}  // namespace

void SetUiClientState(IUiClientState* state) { g_state = state; }
IUiClientState& UiClientState() { return g_state ? *g_state : g_emptyState; }
