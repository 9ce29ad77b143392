#pragma once
// Once per AI turn, which human players have units near each part of the map,
// over 8 x 8-tile cells rather than tiles. From it the AI learns which
// computer groups must think this turn (the rest stay idle), every unit in
// play learns which human players are near it, and the counts tell how much
// of the world nobody is watching.
#include <array>
#include <cstdint>

class MapPos;
class Token;
class TokenList;

class MapScanner {
public:
    static constexpr int kCells = 34;  // 32 cells of the storage and one spare on each side
    static constexpr int kCellShift = 3;
    static constexpr int kNear = 2;  // cells on each side that a human unit covers

    // The cell of a tile coordinate.
    static int CellOf(int tile) { return (tile >> kCellShift) + 1; }
    uint32_t CellMask(int cellX, int cellY) const;

    // Rebuilds the sight grid, switches the groups active or idle, sets each
    // unit's seenByPlayers and runs the effect pass; the number of units in
    // play that no human player's unit is near.
    int32_t Update();

    // The scan bits of an object standing at the position: the cells
    // diagonally next to its own.
    uint16_t ObjectVisibility(const MapPos& pos) const;
    // An effect's scan bits into its seenMask (a spell carrier, or anything
    // with a position and a seenMask).
    template <class E>
    uint16_t UpdateObjectVisibility(E* effect) const {
        if (!effect || !effect->position) return 0;
        effect->seenMask = ObjectVisibility(*effect->position);
        return effect->seenMask;
    }
    // The last step of Update: runs UpdateObjectVisibility over the world's
    // running effects. The carrier classes live with the spells, so the map
    // that owns the scanner sets this; nothing runs while it is null.
    using EffectPass = void (*)(MapScanner& scanner);
    EffectPass effectPass = nullptr;

    std::array<uint32_t, kCells * kCells> sightGrid{};
    TokenList* unitList = nullptr;
    int32_t seen = 0;
    int32_t unseen = 0;
    int32_t forced = 0;

private:
    void MarkNear(const Token* unit, uint32_t mask);
};
