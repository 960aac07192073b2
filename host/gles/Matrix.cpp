/*
 * Builds the transforms the matrix calls multiply by, and the product itself. Each builder but
 * Multiply starts from the identity and overwrites the elements that differ, with the translation
 * in elements 12 to 14. The functions keep no state, so the current matrices stay their caller's
 * concern.
 */
#include "host/gles/Matrix.h"

#include <cmath>

namespace gles {

Matrix Identity() {
    Matrix r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// The sum goes into a separate r, so the caller can assign the result to one of the operands, as
// MultiplyTop does.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = sum;
        }
    return r;
}

Matrix Rotation(float angleDegrees, float x, float y, float z) {
    // GL 1.1's rotation about the normalised axis (x, y, z).
    Matrix r = Identity();
    const float length = std::sqrt(x * x + y * y + z * z);
    // An axis of zero length cannot be normalised, so it gives no rotation.
    if (length == 0.0f) return r;
    x /= length;
    y /= length;
    z /= length;
    const double radians = angleDegrees * (3.14159265358979323846 / 180.0);
    const float s = static_cast<float>(std::sin(radians));
    const float c = static_cast<float>(std::cos(radians));
    const float t = 1.0f - c;
    r.m[0] = x * x * t + c;
    r.m[1] = y * x * t + z * s;
    r.m[2] = x * z * t - y * s;
    r.m[4] = x * y * t - z * s;
    r.m[5] = y * y * t + c;
    r.m[6] = y * z * t + x * s;
    r.m[8] = x * z * t + y * s;
    r.m[9] = y * z * t - x * s;
    r.m[10] = z * z * t + c;
    return r;
}

Matrix Translation(float x, float y, float z) {
    Matrix r = Identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

// Divides by each range, so opposite planes must differ; Ortho checks that first. With l = 0 and r
// = 640, x = 0 maps to -1 and x = 640 to 1.
Matrix Orthographic(double l, double r, double b, double t, double n, double f) {
    Matrix o = Identity();
    o.m[0] = static_cast<float>(2.0 / (r - l));
    o.m[5] = static_cast<float>(2.0 / (t - b));
    o.m[10] = static_cast<float>(-2.0 / (f - n));
    o.m[12] = static_cast<float>(-(r + l) / (r - l));
    o.m[13] = static_cast<float>(-(t + b) / (t - b));
    o.m[14] = static_cast<float>(-(f + n) / (f - n));
    return o;
}

bool Perspective(double fovy, double aspect, double zNear, double zFar, Matrix& out) {
    const double half = fovy / 2.0 * 3.14159265358979323846 / 180.0;
    const double deltaZ = zFar - zNear;
    const double sine = std::sin(half);
    // Tested before out is written, so a refused call leaves it untouched.
    if (deltaZ == 0.0 || sine == 0.0 || aspect == 0.0) return false;
    const double cotangent = std::cos(half) / sine;
    out = Identity();
    out.m[0] = static_cast<float>(cotangent / aspect);
    out.m[5] = static_cast<float>(cotangent);
    out.m[10] = static_cast<float>(-(zFar + zNear) / deltaZ);
    out.m[11] = -1.0f;
    out.m[14] = static_cast<float>(-2.0 * zNear * zFar / deltaZ);
    out.m[15] = 0.0f;
    return true;
}

} // namespace gles
