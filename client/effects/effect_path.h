#pragma once
// The point lists that shape a spell effect on a unit (markers, rings,
// sparks, a sphere) and the jagged path of the lightning-like projectiles.
// One CEffectPath builds one shape; the caller copies `points` away.
#include <cstdint>
#include <vector>

#include "client/objects/game_object.h"

double DegreesToRadians(double degrees);

struct IntPoint {
    int x = 0, y = 0;
    bool operator==(const IntPoint&) const = default;
};

class CEffectPath {
public:
    void MakeMarker(int16_t h, int id, uint8_t frame);
    void MakeTopMarker(int16_t h, uint8_t frame);
    void MakeRing48(int16_t h, float r, uint8_t k);
    void MakeRing64(int16_t h, float r, uint8_t k);
    int MakeRisingSparks(const std::vector<CPathPoint>& current, int16_t rx, int16_t ry, int16_t h, uint32_t entry);
    int MakeFallingSparks(const std::vector<CPathPoint>& current, int16_t rx, int16_t ry, int16_t h, uint32_t entry);
    void MakeSphere(int16_t h0, float R, float r, uint8_t k);
    void MakeWavyPath(double x0, double y0, double x1, double y1, uint8_t code);

    void MakeCircle(int cx, int cy, int radius, int step);
    void MakeCrossedEllipses(int cx, int cy, int cz, float R, float r, double angleDegrees);
    void MakeRandomPath(double x0, double y0, double x1, double y1);
    void FitParabola(double x1, double y1, double x2, double y2, double x3, double y3);

    IntPoint start, end;
    IntPoint corners[4];
    double amplitude = 0.0;
    double distance = 0.0;
    std::vector<IntPoint> circle;
    std::vector<CPathPoint> points;
    std::vector<double> xs, ys;
    std::vector<double> controlT, controlV;

private:
    void MakeRing(int16_t h, float r, uint8_t k, const int (&angles)[5], uint8_t code);
    int MakeSparks(const std::vector<CPathPoint>& current, int16_t rx, int16_t ry, int16_t h, uint32_t entry,
                   uint8_t code, bool rising);
};

// Largest y first.
void SortPathPoints(std::vector<CPathPoint>& list);
