#include "renderer/Scene.h"

#include <cmath>

namespace {

constexpr double DegToRad = 0.017453292519943295769;
constexpr double HorizontalLength = 0.954;

struct Divisors {
    double p;
    double q;
};
constexpr Divisors CornerDivisors[4] = {{200, 1200}, {250, 1666}, {300, 2000}, {466, 1000}};

} // namespace

LightColor ComputeLightColor(int corner, std::int32_t t, int mode) {
    const double time = t;
    if (mode == 0) {
        // Fixed elevation, turning with the square (t / 100 degrees).
        const double theta = time * DegToRad / 100.0;
        return {(-std::cos(theta) * HorizontalLength + 1.0) / 2.0,
                (-std::sin(theta) * HorizontalLength + 1.0) / 2.0, double(0.65f)};
    }
    // A light swinging over the upper hemisphere with a rhythm of its own at each corner.
    const Divisors d = CornerDivisors[(corner - 1) & 3];
    const double a = time / d.p;
    const double c = time / d.q;
    return {(std::cos(a) * std::sin(c) + 1.0) / 2.0, (std::sin(a) * std::sin(c) + 1.0) / 2.0,
            (std::fabs(std::cos(c)) + 1.0) / 2.0};
}
