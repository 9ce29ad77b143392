#pragma once
// A visible missile or spell effect flying from a shooter to a target unit
// or cell; it lives in the view's effects and goes when it arrives.
#include <cstdint>
#include <vector>

#include "client/objects/game_object.h"

class CProjectile : public CGameObject {
    DECLARE_RUNTIME_CLASS(CProjectile)
public:
    static constexpr size_t kTrailLength = 6;

    CProjectile() = default;
    CProjectile(const CProjectile& other) = default;

    std::string Dump() const override { return "CProjectile"; }
    int GetWidth() const override { return 1; }
    int GetHeight() const override { return 1; }
    void DrawBody(int cellX, int cellY, int light) override;
    int Tick() override;
    void EmitLight() override;
    void BuildEffectPaths() override { BuildEffectPath(); }
    void BuildEffectPath();

    // The object of `targetId` in the view, null when it is gone.
    CGameObject* Target() const;

    std::vector<uint32_t> trail;

private:
    void StickToTarget(CGameObject* target);
    void SetTimedEffectOf(CGameObject* target, uint32_t entry);
};
