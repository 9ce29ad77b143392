#pragma once
// Repaints every palette that carries the ambient tint (terrain kinds, the
// object, structure and projectile sets, the backpack sprites, the side
// palettes and the unit kinds' own palettes) after the tint has changed.
// Unit kind palettes are only freed: they are built again on next use.
void RebuildTintedPalettes();
