/*
 * Builds lists of coded points for two uses: shapes around an origin, and a jagged path between
 * two positions. The shape builders append to points without clearing it, so calls on one object
 * accumulate, while the path builder replaces what was there. A path starts in MakeWavyPath, which
 * sets distance; MakeRandomPath then draws the knots and has FitParabola fill xs and ys, and
 * MakeWavyPath turns those samples towards the target. circle is scratch space that each
 * MakeCircle call overwrites.
 */
#include "client/effects/effect_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "resources/random.h"

double DegreesToRadians(double degrees) { return degrees * (3.141592653589793 / 180.0); }

namespace {

// The casts wrap rather than clamp: a frame of -1 would be stored as 255.
CPathPoint Point(int x, int y, int height, int code, int frame) {
    return CPathPoint{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(height),
                      static_cast<uint8_t>(code), static_cast<uint8_t>(frame)};
}

// Rounds towards zero, so mirrored offsets stay mirrored: 3.7 gives 3 and -3.7 gives -3.
int Trunc(double v) { return static_cast<int>(v); }

// Nearly every path is within its limit at the first or second try; past
// this many the last one is pressed inside it, so a draw always returns.
constexpr int kRandomPathTries = 16;

}  // namespace

// The id is also the point's code. Id 16 shifts the point to x = -6 and id 34 to y = -h - 6; an id
// without a case stays at (0, -h).
void CEffectPath::MakeMarker(int16_t h, int id, uint8_t frame) {
    int ox = 0, oy = 0;
    switch (id) {
    case 16: ox = 6; break;
    case 24: ox = -6; break;
    case 34: oy = 6; break;
    case 46: oy = -6; break;
    default: break;
    }
    points.push_back(Point(-ox, -h - oy, 0, id, frame));
}

void CEffectPath::MakeTopMarker(int16_t h, uint8_t frame) { points.push_back(Point(0, -h, 0, 20, frame)); }

// Each angle yields four points a quarter turn apart, 20 in all, and every step of k turns the
// ring by 18 degrees. The frame comes from the unturned angle, so it travels with its point: 89
// gives 4 - 4 = 0 and 17 gives 4 - 0 = 4.
void CEffectPath::MakeRing(int16_t h, float r, uint8_t k, const int (&angles)[5], uint8_t code) {
    for (int a : angles) {
        const double angle = DegreesToRadians(a + 18 * k);
        const int u = Trunc(std::cos(angle) * r), v = Trunc(std::sin(angle) * r);
        const int f = 4 - a / 18;
        points.push_back(Point(u, -h, v, code, f));
        points.push_back(Point(v, -h, -u, code, f));
        points.push_back(Point(-u, -h, -v, code, f));
        points.push_back(Point(-v, -h, u, code, f));
    }
}

void CEffectPath::MakeRing48(int16_t h, float r, uint8_t k) {
    static const int angles[5] = {89, 71, 53, 35, 17};
    MakeRing(h, r, k, angles, 48);
}

void CEffectPath::MakeRing64(int16_t h, float r, uint8_t k) {
    static const int angles[5] = {0, 18, 36, 54, 72};
    MakeRing(h, r, k, angles, 64);
}

// Carries the sparks of the previous list one step on, then may add new ones. current must not be
// this object's own points, because push_back would invalidate the loop over it.
int CEffectPath::MakeSparks(const std::vector<CPathPoint>& current, int16_t rx, int16_t ry, int16_t h,
                            uint32_t entry, uint8_t code, bool rising) {
    // A spark moves seven times, from frame 0 to 7, and the added 1 makes up for truncation: h =
    // 20 gives 3, so it covers 21.
    const int rise = Trunc(h / 7.0 + 1.0);
    for (CPathPoint p : current) {
        if (p.code != code || p.frame >= 7) continue;
        ++p.frame;
        p.y = static_cast<int16_t>(rising ? p.y - rise : p.y + rise);
        points.push_back(p);
    }
    // Only the low 16 bits count. Below 8 no sparks are born, but those already under way have
    // been moved.
    if ((entry & 0xFFFF) < 8) return 0;
    const int n = RandomDraw() % 3 + 3;
    for (int i = 0; i < n; ++i) {
        const double angle = DegreesToRadians(RandomDraw() % 360);
        points.push_back(Point(Trunc(std::cos(angle) * rx), rising ? 0 : -h, Trunc(std::sin(angle) * ry), code, 0));
    }
    return 1;
}

int CEffectPath::MakeRisingSparks(const std::vector<CPathPoint>& current, int16_t rx, int16_t ry, int16_t h,
                                  uint32_t entry) {
    return MakeSparks(current, rx, ry, h, entry, 56, true);
}

int CEffectPath::MakeFallingSparks(const std::vector<CPathPoint>& current, int16_t rx, int16_t ry, int16_t h,
                                   uint32_t entry) {
    return MakeSparks(current, rx, ry, h, entry, 60, false);
}

// Walks a quarter of the circle from (0, radius) down and mirrors each kept position into the
// other quadrants. Row y = 0 is not reached, and a radius of 0 leaves the list empty.
void CEffectPath::MakeCircle(int cx, int cy, int radius, int step) {
    circle.clear();
    // d is (x+1)^2 + (y-1)^2 - radius^2, the error of the diagonal neighbour; its sign picks the
    // next move, and each branch must update d to match. Radius 5 starts at -8 and visits (0,5),
    // (1,5), (2,5), (3,4), (4,3), (5,2), (5,1). Starting counter at step keeps the first position;
    // step 4 then keeps (4,3).
    int x = 0, y = radius, d = 2 * (1 - radius), counter = step;
    while (y > 0) {
        if (counter >= step) {
            circle.push_back({cx + x, cy + y});
            circle.push_back({cx - x, cy + y});
            circle.push_back({cx + x, cy - y});
            circle.push_back({cx - x, cy - y});
            counter = 0;
        }
        ++counter;
        if (d < 0) {
            const int e = 2 * (d + y) - 1;
            if (e <= 0) {
                ++x;
                d += 2 * x + 1;
            } else {
                ++x;
                --y;
                d += 2 * (x - y) + 2;
            }
        } else if (d == 0) {
            ++x;
            --y;
            d += 2 * (x - y) + 2;
        } else {
            const int e = 2 * (d - x) - 1;
            if (e <= 0) {
                ++x;
                --y;
                d += 2 * (x - y) + 2;
            } else {
                --y;
                d += 1 - 2 * y;
            }
        }
    }
}

// Stretches a circle of radius r vertically by R / r and stands it in two planes at right angles,
// turned by the given angle. Neither radius may be zero, as both are divisors.
void CEffectPath::MakeCrossedEllipses(int cx, int cy, int cz, float R, float r, double angleDegrees) {
    const double q = R / r;
    const double c = std::cos(DegreesToRadians(angleDegrees)), s = std::sin(DegreesToRadians(angleDegrees));
    const double scale = 5.0 / R;
    MakeCircle(cx, cy, Trunc(r), 4);
    for (const IntPoint& p : circle) {
        const int u = Trunc(p.x * c), v = Trunc(p.x * s), w = -Trunc(p.y * q);
        // Uses y before stretching. With R = r = 10, y = 2 gives frame 3 and y = 8 gives 0; y = 10
        // would give -1, which abs turns into 1.
        const int f = std::abs(4 - Trunc(std::abs(p.y) * scale));
        points.push_back(Point(cx + u, cy + w, cz + v, 62, f));
        points.push_back(Point(cx - v, cy + w, cz + u, 62, f));
    }
}

void CEffectPath::MakeSphere(int16_t h0, float R, float r, uint8_t k) {
    MakeCrossedEllipses(0, 0, h0, R, r, 4.0 * k);
    // The factor is 1/45, so d shrinks from R at k = 0 to 0 at k = 45 and grows again to R at k =
    // 90. rr is the cross-section's radius at that offset. With R = r = 20 and k = 30, d is 6, rr
    // is 19, the frame is 3 and the circle's step is 6.
    const int d = Trunc(std::abs(R * (k * 0.022222222222222223 - 1.0)));
    const int rr = Trunc(r * std::sin(std::acos(d / R)));
    const int f = 4 - std::abs(k - 45) / 9;
    MakeCircle(0, 0, rr, 2 * f);
    for (const IntPoint& p : circle) {
        points.push_back(Point(p.x, -(h0 + d), p.y, 62, f));
        points.push_back(Point(p.x, -(h0 - d), p.y, 62, f));
    }
}

// Solves y = ax^2 + bx + c through the three points and appends samples of it to xs and ys.
void CEffectPath::FitParabola(double x1, double y1, double x2, double y2, double x3, double y3) {
    const double D = (x3 - x2) * x1 * x1 + (x1 - x3) * x2 * x2 + (x2 - x1) * x3 * x3;
    // D is zero when two of the x values coincide, and no such parabola exists.
    if (D == 0.0) return;
    const double a = -((y3 - y2) * x1 + (y1 - y3) * x2 + (y2 - y1) * x3) / D;
    const double b = ((y3 - y2) * x1 * x1 + (y1 - y3) * x2 * x2 + (y2 - y1) * x3 * x3) / D;
    const double c =
        -((x2 * y3 - x3 * y2) * x1 * x1 + (x3 * y1 - x1 * y3) * x2 * x2 + (x1 * y2 - x2 * y1) * x3 * x3) / D;
    // x3 is left out because the next segment begins there: from 0 to 20 the samples are 0, 6, 12
    // and 18. Nothing is added unless x1 < x3.
    for (double x = x1; x < x3; x += 6.0) {
        xs.push_back(x);
        ys.push_back((a * x + b) * x + c);
    }
}

// Needs distance set beforehand. Knots stray at most 3 * 0.03 = 9% of it, but a parabola can bulge
// past its knots, hence the separate 15% limit and the retries.
void CEffectPath::MakeRandomPath(double x0, double y0, double x1, double y1) {
    for (int tries = 1;; ++tries) {
        const double limit = 0.15 * distance;
        const double DX = x1 - x0, DY = y1 - y0;
        xs.clear();
        ys.clear();
        points.clear();
        amplitude = 0.03 * distance;
        double sign = (RandomDraw() & 1) ? 1.0 : -1.0;
        controlT.assign(1, 0.0);
        controlV.assign(1, 0.0);
        double t = 0.0, v = 0.0;
        while (t < 0.7) {
            const double dv = (RandomDraw() % 7) * sign;
            const double dt = (RandomDraw() % 50) * 0.01;
            // Small draws are rejected, and sign flips only after an accepted one, so successive
            // knots swing to opposite sides.
            if (std::abs(dv) > 2.0 && dt > 0.15) {
                v = std::clamp(v + dv, -3.0, 3.0);
                controlV.push_back(v);
                t += dt;
                controlT.push_back(t);
                sign = -sign;
            }
        }
        // The last step can land beyond the end, for example 0.69 + 0.4; that knot gives way to
        // the fixed end knot at 1.0.
        if (controlT.back() >= 1.0) {
            controlT.pop_back();
            controlV.pop_back();
        }
        controlT.push_back(1.0);
        controlV.push_back(0.0);

        std::vector<double> X{x0}, Y{y0};
        auto P = [&](size_t i) {
            return std::pair<double, double>{controlT[i] * DX + x0, controlV[i] * amplitude + controlT[i] * DY + y0};
        };
        auto append = [&](std::pair<double, double> p) {
            X.push_back(p.first);
            Y.push_back(p.second);
        };
        append(P(1));
        // Midpoints between neighbouring knots become the joins. X and Y thus alternate join,
        // knot, join, and each parabola starts where the last one ended.
        for (size_t i = 2; i + 2 <= controlT.size(); ++i) {
            const auto p = P(i);
            append({(X.back() + p.first) / 2.0, (Y.back() + p.second) / 2.0});
            append(p);
        }
        append({x1, y1});
        for (size_t j = 2; j < X.size(); j += 2) FitParabola(X[j - 2], Y[j - 2], X[j - 1], Y[j - 1], X[j], Y[j]);

        bool within = true;
        for (double yy : ys)
            if (std::abs(yy - y0) > limit) within = false;
        if (within) return;
        if (tries == kRandomPathTries) {
            for (double& yy : ys) yy = std::clamp(yy, y0 - limit, y0 + limit);
            return;
        }
    }
}

void CEffectPath::MakeWavyPath(double x0, double y0, double x1, double y1, uint8_t code) {
    const double DX = x1 - x0, DY = y1 - y0;
    distance = std::sqrt(DX * DX + DY * DY);
    // A target at the start has no direction to turn the path to.
    if (distance == 0.0) return;
    // Built about its start: far out on a large map the parabolas' squares
    // would lose to rounding what a short path is made of.
    MakeRandomPath(0.0, 0.0, distance, 0.0);
    // Cosine and sine of the direction to the target. For a target at (30, 40) from the start they
    // are 0.6 and 0.8, so a sample 12 along the level path lands at (7, 9).
    const double c = DX / distance, s = DY / distance;
    for (size_t i = 0; i < xs.size(); ++i) {
        const double ex = xs[i] - xs[0], ey = ys[i] - ys[0];
        points.push_back(Point(Trunc(x0 + xs[0] + ex * c - ey * s), Trunc(y0 + ys[0] + ex * s + ey * c), 0, code, 0));
    }
}

void SortPathPoints(std::vector<CPathPoint>& list) {
    // A stable sort keeps points of equal y in the order they were built.
    std::stable_sort(list.begin(), list.end(), [](const CPathPoint& a, const CPathPoint& b) { return a.y > b.y; });
}
