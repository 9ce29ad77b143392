#pragma once
// The static objects of the map: buildings drawn tile by tile from the
// structure registry, the two wooden bridges drawn from pieces, and bags
// lying on the ground.
#include "client/objects/game_object.h"

class CStructureKind;

class CStructure : public CGameObject {
    DECLARE_RUNTIME_CLASS(CStructure)
public:
    std::string Dump() const override { return "CStructure"; }
    int GetWidth() const override;
    int GetHeight() const override;
    void DrawBody(int col, int row, int light) override;
    void DrawShadow(int col, int row, int light) override;
    void DrawOverlay(int col, int row, int light) override;
    void DrawOnMiniMap(int x, int y, int scale) override;
    void AddToDrawLayer() override { PlaceInLayer(kLayerStructures, this); }
    int Tick() override;
    void EmitLight() override;
    int UpdateFog() override;

    // The registry row of `picture`; null (logged once) when there is none.
    CStructureKind* Kind() const;
    // The picture rows drawn in a covered cell, lowest first, and the frame
    // of the tile at picture row i in that cell; -1 when the cell is not
    // the structure's.
    int FrameAt(int col, int row, int i) const;
    int FirstPictureRow(int row) const;
    int LastPictureRow(int row) const;
};

class CBridge : public CStructure {
    DECLARE_RUNTIME_CLASS(CBridge)
public:
    CBridge() = default;
    CBridge(int width, int height) : bridgeWidth(width), bridgeHeight(height) {}
    int GetWidth() const override { return bridgeWidth; }
    int GetHeight() const override { return bridgeHeight; }
    virtual void SetSize(int width, int height) {
        bridgeWidth = width;
        bridgeHeight = height;
    }

    int32_t bridgeWidth = 1;
    int32_t bridgeHeight = 1;
};

class CVerticalWoodenBridge : public CBridge {
    DECLARE_RUNTIME_CLASS(CVerticalWoodenBridge)
public:
    CVerticalWoodenBridge() = default;
    CVerticalWoodenBridge(int width, int height) : CBridge(width, height) {}
    void DrawBody(int col, int row, int light) override;
    void DrawShadow(int, int, int) override {}
    // The piece of the covered tile at (dc, dr) from the bridge's corner.
    int PieceAt(int dc, int dr) const;
};

class CHorisontalWoodenBridge : public CBridge {
    DECLARE_RUNTIME_CLASS(CHorisontalWoodenBridge)
public:
    CHorisontalWoodenBridge() = default;
    CHorisontalWoodenBridge(int width, int height) : CBridge(width, height) {}
    void DrawBody(int col, int row, int light) override;
    void DrawShadow(int, int, int) override {}
    int PieceAt(int dc, int dr, int tickCount) const;
};

class CBackPack : public CGameObject {
    DECLARE_RUNTIME_CLASS(CBackPack)
public:
    std::string Dump() const override { return "CBackPack"; }
    int GetWidth() const override { return 1; }
    int GetHeight() const override { return 1; }
    void AddToDrawLayer() override { PlaceInLayer(kLayerBags, this); }
    void DrawBody(int col, int row, int light) override;
    void DrawShadow(int col, int row, int light) override;
};
