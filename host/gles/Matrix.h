// 4 x 4 matrices as GL 1.1 keeps them: column-major floats, every operation multiplying the
// current matrix on the right.
#pragma once

namespace gles {

struct Matrix {
    float m[16]; // m[column * 4 + row]
};

Matrix Identity();
Matrix Multiply(const Matrix& a, const Matrix& b); // a * b
// The matrices glRotatef, glTranslatef, glOrtho and gluPerspective multiply by.
Matrix Rotation(float angleDegrees, float x, float y, float z);
Matrix Translation(float x, float y, float z);
Matrix Orthographic(double left, double right, double bottom, double top, double zNear,
                    double zFar);
// False (and no matrix) where GLU leaves the matrix alone: aspect 0, near = far, or a field of
// view whose half has a zero sine.
bool Perspective(double fovy, double aspect, double zNear, double zFar, Matrix& out);

} // namespace gles
