// The matrix calls: GL 1.1's modelview and projection matrices, each call multiplying the
// current one on the right (the arithmetic is Matrix.cpp's), and gluPerspective.
#include "host/gles/State.h"

namespace gles::gl {

namespace {

Matrix& Top() {
    return S.matrices.matrix[S.matrices.mode];
}

void MultiplyTop(const Matrix& m) {
    Top() = Multiply(Top(), m);
    ++S.matrices.serial;
}

} // namespace

const Matrix& ModelViewProjection() {
    Matrices& m = S.matrices;
    if (m.productSerial != m.serial) {
        m.modelViewProjection = Multiply(m.matrix[1], m.matrix[0]);
        m.productSerial = m.serial;
    }
    return m.modelViewProjection;
}

void GL_APIENTRY MatrixMode(GLenum mode) {
    if (Refused()) return;
    // GL_TEXTURE is not offered: nothing here applies texture matrices.
    if (mode != kModelView && mode != kProjection) return Record(GL_INVALID_ENUM);
    S.matrices.mode = mode == kModelView ? 0 : 1;
}

void GL_APIENTRY LoadIdentity() {
    if (Refused()) return;
    Top() = Identity();
    ++S.matrices.serial;
}

void GL_APIENTRY Rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    if (!Refused()) MultiplyTop(Rotation(angle, x, y, z));
}
void GL_APIENTRY Translatef(GLfloat x, GLfloat y, GLfloat z) {
    if (!Refused()) MultiplyTop(Translation(x, y, z));
}
void GL_APIENTRY Ortho(double l, double r, double b, double t, double n, double f) {
    if (Refused()) return;
    if (l == r || b == t || n == f) return Record(GL_INVALID_VALUE);
    MultiplyTop(Orthographic(l, r, b, t, n, f));
}

} // namespace gles::gl

namespace gles::glu {

void GL_APIENTRY Perspective(double fovy, double aspect, double zNear, double zFar) {
    if (Refused()) return;
    Matrix m;
    if (gles::Perspective(fovy, aspect, zNear, zFar, m)) gl::MultiplyTop(m);
}

} // namespace gles::glu
