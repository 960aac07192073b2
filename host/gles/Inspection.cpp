// The arithmetic behind Inspection.h's questions, over what the layer recorded: where a
// triangle covers a window point, what the vertex shader hands the fragment there, and the
// texel ES filters from a level.
#include "host/gles/Inspection.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace gles {

namespace {

using Vec4 = std::array<double, 4>;
using Rgba = std::array<float, 4>;

Vec4 Transform(const float m[16], const float p[3]) {
    Vec4 c;
    for (int r = 0; r < 4; ++r)
        c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    return c;
}

double Det(const double (&m)[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The weights of a triangle's corners at the point it shows at (xn, yn) in normalised device
// coordinates: the point's clip coordinates are their weighted sum, so attributes interpolate
// with the same weights, in perspective. False where the triangle does not cover the point or
// the point lies outside the near and far planes.
bool Cover(const Vec4 (&c)[3], double xn, double yn, double (&w)[3]) {
    // sum w_i (x_i - xn w_i) = 0, sum w_i (y_i - yn w_i) = 0, sum w_i = 1
    double a[3][3];
    for (int i = 0; i < 3; ++i) {
        a[0][i] = c[i][0] - xn * c[i][3];
        a[1][i] = c[i][1] - yn * c[i][3];
        a[2][i] = 1.0;
    }
    const double d = Det(a);
    if (std::fabs(d) < 1e-30) return false; // seen edge on
    for (int i = 0; i < 3; ++i) {
        double m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                m[r][k] = k == i ? (r == 2 ? 1.0 : 0.0) : a[r][k];
        w[i] = Det(m) / d;
        if (w[i] < -1e-7) return false;
    }
    double z = 0, cw = 0;
    for (int i = 0; i < 3; ++i) {
        z += w[i] * c[i][2];
        cw += w[i] * c[i][3];
    }
    return cw > 0 && z >= -cw && z <= cw;
}

// ---- Filtering

int Wrap(int i, int size, int mode) {
    switch (mode) {
    case GL_CLAMP_TO_EDGE:
        return std::clamp(i, 0, size - 1);
    case GL_MIRRORED_REPEAT: {
        const int period = ((i % (2 * size)) + 2 * size) % (2 * size);
        return period < size ? period : 2 * size - 1 - period;
    }
    default: // GL_REPEAT
        return ((i % size) + size) % size;
    }
}

Rgba Texel(const TextureLevel& l, int face, int i, int j, int k) {
    const std::size_t at =
        ((static_cast<std::size_t>(face) * l.depth + k) * l.height + j) * l.width + i;
    Rgba c;
    for (int n = 0; n < 4; ++n)
        c[n] = l.rgba[at * 4 + n] / 255.0f;
    return c;
}

// The texels along one axis a filter reads at coordinate u (in texels) and their weights: one
// for GL_NEAREST, two for GL_LINEAR. Indices are not wrapped yet.
struct Taps {
    int first;
    int count;
    double weight[2];
};
Taps AxisTaps(double u, bool linear) {
    if (!linear) return {static_cast<int>(std::floor(u)), 1, {1.0, 0.0}};
    const double f = std::floor(u - 0.5), a = u - 0.5 - f;
    return {static_cast<int>(f), 2, {1.0 - a, a}};
}

// A 1D, 2D or 3D level at (u, v, w) in texels, each axis wrapped by its mode.
Rgba Filter(const TextureLevel& l, double u, double v, double w, bool linear) {
    const Taps s = AxisTaps(u, linear), t = AxisTaps(v, linear),
               r = l.depth > 1 ? AxisTaps(w, linear) : Taps{0, 1, {1.0, 0.0}};
    double sum[4] = {};
    for (int c = 0; c < r.count; ++c)
        for (int b = 0; b < t.count; ++b)
            for (int a = 0; a < s.count; ++a) {
                const double weight = s.weight[a] * t.weight[b] * r.weight[c];
                const Rgba x = Texel(l, 0, Wrap(s.first + a, l.width, l.wrapS),
                                     Wrap(t.first + b, l.height, l.wrapT),
                                     Wrap(r.first + c, l.depth, l.wrapR));
                for (int n = 0; n < 4; ++n)
                    sum[n] += weight * x[n];
            }
    return {static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2]),
            static_cast<float>(sum[3])};
}

// ---- Cube maps

// The face a direction selects and its (sc, tc, ma) (ES 3.0's table of the major axis).
struct FacePoint {
    int face;
    double sc, tc, ma;
};
FacePoint Face(double x, double y, double z) {
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax >= ay && ax >= az) return x >= 0 ? FacePoint{0, -z, -y, ax} : FacePoint{1, z, -y, ax};
    if (ay >= az) return y >= 0 ? FacePoint{2, x, z, ay} : FacePoint{3, x, -z, ay};
    return z >= 0 ? FacePoint{4, x, -y, az} : FacePoint{5, -x, -y, az};
}

// The direction through (sc, tc) of a face, the inverse of Face.
std::array<double, 3> Direction(int face, double sc, double tc) {
    switch (face) {
    case 0:
        return {1, -tc, -sc};
    case 1:
        return {-1, -tc, sc};
    case 2:
        return {sc, 1, tc};
    case 3:
        return {sc, -1, -tc};
    case 4:
        return {sc, -tc, 1};
    default:
        return {-sc, -tc, -1};
    }
}

// Texel (i, j) of a face, where one beyond an edge is the texel of the next face there:
// the direction through its centre, projected onto the face it selects, lands in that texel.
// Beyond a corner (both i and j off the face) it is the average of the three texels that meet
// there.
Rgba CubeTexel(const TextureLevel& l, int face, int i, int j) {
    const int n = l.width;
    const bool offI = i < 0 || i >= n, offJ = j < 0 || j >= n;
    if (!offI && !offJ) return Texel(l, face, i, j, 0);
    auto across = [&](int ci, int cj) {
        const double sc = 2.0 * (ci + 0.5) / n - 1.0, tc = 2.0 * (cj + 0.5) / n - 1.0;
        const std::array<double, 3> d = Direction(face, sc, tc);
        const FacePoint p = Face(d[0], d[1], d[2]);
        const auto at = [n](double x, double ma) {
            return std::clamp(static_cast<int>(std::floor((x / ma + 1.0) / 2.0 * n)), 0, n - 1);
        };
        return Texel(l, p.face, at(p.sc, p.ma), at(p.tc, p.ma), 0);
    };
    if (offI != offJ) return across(i, j);
    const int ci = std::clamp(i, 0, n - 1), cj = std::clamp(j, 0, n - 1);
    const Rgba a = Texel(l, face, ci, cj, 0), b = across(i, cj), c = across(ci, j);
    Rgba m;
    for (int k = 0; k < 4; ++k)
        m[k] = (a[k] + b[k] + c[k]) / 3.0f;
    return m;
}

Rgba FilterCube(const TextureLevel& l, const float (&d)[3], bool linear) {
    const FacePoint p = Face(d[0], d[1], d[2]);
    if (p.ma == 0) return {0, 0, 0, 0}; // no direction
    const double u = (p.sc / p.ma + 1.0) / 2.0 * l.width, v = (p.tc / p.ma + 1.0) / 2.0 * l.height;
    const Taps s = AxisTaps(u, linear), t = AxisTaps(v, linear);
    double sum[4] = {};
    for (int b = 0; b < t.count; ++b)
        for (int a = 0; a < s.count; ++a) {
            const Rgba x = CubeTexel(l, p.face, s.first + a, t.first + b);
            for (int n = 0; n < 4; ++n)
                sum[n] += s.weight[a] * t.weight[b] * x[n];
        }
    return {static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2]),
            static_cast<float>(sum[3])};
}

} // namespace

bool FragmentAt(const RecordedDraw& draw, double x, double y, DrawnFragment& out) {
    const int* vp = draw.viewport;
    if (vp[2] <= 0 || vp[3] <= 0) return false;
    const double xn = 2.0 * (x - vp[0]) / vp[2] - 1.0, yn = 2.0 * (y - vp[1]) / vp[3] - 1.0;
    for (std::size_t t = 0; t < draw.triangles.size(); ++t) {
        const std::array<unsigned, 3>& tri = draw.triangles[t];
        Vec4 c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = Transform(draw.modelViewProjection, draw.vertices[tri[i]].position);
        if (!Cover(c, xn, yn, out.weight)) continue;
        out.triangle = static_cast<unsigned>(t);
        double z = 0, w = 0;
        for (int i = 0; i < 3; ++i) {
            z += out.weight[i] * c[i][2];
            w += out.weight[i] * c[i][3];
        }
        const float* range = draw.depthRange;
        out.depth = range[0] + (range[1] - range[0]) * (z / w + 1.0) / 2.0;
        const auto blend = [&](auto member, int n, bool clamp, float* into) {
            for (int k = 0; k < n; ++k) {
                double v = 0;
                for (int i = 0; i < 3; ++i) {
                    const float a = member(draw.vertices[tri[i]])[k];
                    v += out.weight[i] * (clamp ? std::clamp(a, 0.0f, 1.0f) : a);
                }
                into[k] = static_cast<float>(v);
            }
        };
        if (draw.flat) {
            const DrawnVertex& last = draw.vertices[tri[2]];
            for (int k = 0; k < 4; ++k) {
                out.color[k] = std::clamp(last.color[k], 0.0f, 1.0f);
                out.secondary[k] = std::clamp(last.secondary[k], 0.0f, 1.0f);
            }
        } else {
            blend([](const DrawnVertex& v) { return v.color; }, 4, true, out.color.data());
            blend([](const DrawnVertex& v) { return v.secondary; }, 4, true, out.secondary.data());
        }
        for (int u = 0; u < kTextureUnits; ++u)
            blend([u](const DrawnVertex& v) { return v.texCoord[u]; }, 3, false, out.texCoord[u]);
        return true;
    }
    return false;
}

std::array<float, 4> SampleLevel(const TextureLevel& level, const float (&coord)[3]) {
    if (level.width <= 0 || level.height <= 0 || level.depth <= 0) return {0, 0, 0, 1};
    const bool linear = level.magFilter == GL_LINEAR;
    switch (level.target) {
    case GL_TEXTURE_CUBE_MAP:
        return FilterCube(level, coord, linear);
    case 0x84F5: // GL_TEXTURE_RECTANGLE: coordinates in texels
        return Filter(level, coord[0], coord[1], 0, linear);
    case 0x0DE0: // GL_TEXTURE_1D: the one row of a 2D texture, read at its middle
        return Filter(level, coord[0] * level.width, 0.5, 0, linear);
    case GL_TEXTURE_3D:
        return Filter(level, coord[0] * level.width, coord[1] * level.height,
                      coord[2] * level.depth, linear);
    default:
        return Filter(level, coord[0] * level.width, coord[1] * level.height, 0, linear);
    }
}

} // namespace gles
