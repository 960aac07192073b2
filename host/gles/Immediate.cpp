// Immediate mode and drawing: glBegin .. glEnd collects the vertices with the current colour,
// secondary colour and texture coordinates, and glEnd draws them from one vertex buffer (quads,
// quad strips and polygons as indexed triangles), recording the draw when asked to
// (Inspection.h); the framebuffer calls around the drawing, whose window coordinates (viewport,
// read-back) are mapped onto the buffer's pixels.
#include "host/gles/State.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace gles::gl {

namespace {

// Corners (1, 2, 4) and (2, 3, 4) of each quad: both triangles end on the quad's last corner,
// the one whose colour GL 1.1 gives a flat-shaded quad (ES takes each triangle's last vertex).
constexpr GLuint kQuadTriangles[6] = {0, 1, 3, 1, 2, 3};

// Makes sure the bound element buffer has indices for this many quads. They depend only on the
// quad's number, so one fill serves later draws of the same size or smaller. The buffer bound here
// has to be indexBuffer: CreateBuffers leaves it bound and IndexShape binds it back.
void IndexQuads(GLsizei quads) {
    GLsizei& indexed = S.es.indexedQuads;
    if (quads <= indexed) return;
    // Growing at least twofold keeps a slowly rising quad count from refilling the buffer at each
    // draw: with 256 indexed, a draw of 257 makes it 512. Quad 2 starts at vertex 8 and becomes
    // (8, 9, 11) and (9, 10, 11).
    indexed = std::max<GLsizei>(quads, 2 * indexed);
    std::vector<GLuint> indices(static_cast<std::size_t>(indexed) * 6);
    for (GLsizei q = 0; q < indexed; ++q)
        for (int i = 0; i < 6; ++i)
            indices[q * 6 + i] = static_cast<GLuint>(q) * 4 + kQuadTriangles[i];
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
                 indices.data(), GL_STATIC_DRAW);
}

// Quad strips and polygons, as triangles that each end on the vertex whose colour GL gives
// the flat-shaded shape (ES takes each triangle's last): a strip's quad (2i .. 2i+3) takes
// 2i+3's, a polygon its first vertex's. The windings are the shapes' own.
std::vector<GLuint> ShapeIndices(GLenum primitive, GLsizei count) {
    std::vector<GLuint> indices;
    if (primitive == kQuadStrip) {
        // Each quad shares two vertices with the one before. Six vertices give q = 0 and 1, as 2q
        // + 3 is 3 and then 5; fewer than four give no indices.
        for (GLuint q = 0; 2 * q + 3 < static_cast<GLuint>(count); ++q) {
            const GLuint b = 2 * q;
            const GLuint tri[6] = {b, b + 1, b + 3, b + 2, b, b + 3};
            indices.insert(indices.end(), tri, tri + 6);
        }
    } else {
        // A fan round vertex 0 with 0 written last: five vertices give (1, 2, 0), (2, 3, 0) and
        // (3, 4, 0). Rotating (0, i, i + 1) this way keeps its winding.
        for (GLuint i = 1; i + 1 < static_cast<GLuint>(count); ++i) {
            const GLuint tri[3] = {i, i + 1, 0};
            indices.insert(indices.end(), tri, tri + 3);
        }
    }
    return indices;
}

// These indices change with the primitive and count, so they are sent at each such draw, into a
// buffer of their own. Written to indexBuffer they would overwrite the quad indices that
// indexedQuads says are there.
void IndexShape(GLenum primitive, GLsizei count) {
    const std::vector<GLuint> indices = ShapeIndices(primitive, count);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, S.immediate.shapeIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
                 indices.data(), GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
    // IndexQuads and the quad draw use whichever element buffer is bound, so the quads' one goes
    // back.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, S.immediate.indexBuffer);
}

// Attribute 0 is the colour, 1 the secondary colour, and 2 + u the coordinates of unit u. The
// shader's index is one higher, since the position has index 0.
GLfloat* AttributeOf(Vertex& v, int attribute) {
    if (attribute == 0) return v.color;
    if (attribute == 1) return v.secondary;
    return v.texCoord[attribute - 2];
}

int AttributeSize(int attribute) {
    return attribute < 2 ? 4 : 3;
}

// The first `count` vertices into the vertex buffer, but what every vertex shares as a
// constant attribute, and nothing when the buffer already holds them.
void Upload(GLsizei count) {
    // Needs a count of at least 1, because vertices[0] is read; Draw returns earlier when nothing
    // is left. The vertices themselves are changed below, so whatever wants them whole, as
    // RecordDraw does, has to run first.
    std::vector<Vertex>& vertices = S.immediate.vertices;
    EsShadow& es = S.es;
    for (int a = 0; a < kAttributes; ++a) {
        const std::size_t size = AttributeSize(a) * sizeof(GLfloat);
        const GLfloat* first = AttributeOf(vertices[0], a);
        bool shared = true;
        // Bytes are compared, so 0.0 and -0.0 count as different, which costs an upload but draws
        // the same. A single vertex shares each attribute with itself.
        for (GLsizei i = 1; i < count && shared; ++i)
            shared = std::memcmp(AttributeOf(vertices[i], a), first, size) == 0;
        const auto index = static_cast<GLuint>(1 + a);
        if (!shared) {
            // asConstant remembers how ES was last set, so the array is switched only when the
            // attribute changes between constant and per vertex.
            if (es.asConstant[a]) glEnableVertexAttribArray(index);
            es.asConstant[a] = false;
            continue;
        }
        // Texture coordinates fill three components and leave the fourth at 1, the value ES also
        // supplies for a three-component array.
        GLfloat value[4] = {0, 0, 0, 1};
        std::copy(first, first + AttributeSize(a), value);
        // The constant is sent when the attribute last came from the array, or when its value has
        // changed.
        if (!es.asConstant[a] || std::memcmp(value, es.constant[a], sizeof value) != 0) {
            if (!es.asConstant[a]) glDisableVertexAttribArray(index);
            glVertexAttrib4fv(index, value);
            es.asConstant[a] = true;
            std::copy(value, value + 4, es.constant[a]);
        }
        // Not read from the buffer now: zeros, so that only what is read decides an upload.
        for (GLsizei i = 0; i < count; ++i)
            std::memset(AttributeOf(vertices[i], a), 0, size);
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Vertex);
    // With the shared attributes zeroed, a shape redrawn in another single colour matches here and
    // costs one constant instead of an upload. An attribute that stops being shared has nonzero
    // bytes in some vertex, so it cannot match the zeros kept from before.
    if (es.uploaded.size() == static_cast<std::size_t>(count) &&
        std::memcmp(es.uploaded.data(), vertices.data(), bytes) == 0)
        return;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices.data(), GL_STREAM_DRAW);
    es.uploaded.assign(vertices.begin(), vertices.begin() + count);
}

// The triangles ES draws of `count` corners of `primitive` (none for points and lines).
std::vector<std::array<unsigned, 3>> Triangles(GLenum primitive, unsigned count) {
    std::vector<std::array<unsigned, 3>> t;
    if (primitive == kQuadStrip || primitive == kPolygon) {
        const std::vector<GLuint> indices = ShapeIndices(primitive, static_cast<GLsizei>(count));
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
            t.push_back({indices[i], indices[i + 1], indices[i + 2]});
        return t;
    }
    // The test is i + 2 < count because count is unsigned and count - 2 would wrap for 0 or 1.
    // Each case picks the i where a triangle or quad starts: 0, 4, 8 for quads, 0, 3, 6 for
    // triangles, each i for strips and fans.
    for (unsigned i = 0; i + 2 < count; ++i) {
        switch (primitive) {
        case kQuads:
            if (i % 4 == 0 && i + 3 < count) {
                t.push_back({i + kQuadTriangles[0], i + kQuadTriangles[1], i + kQuadTriangles[2]});
                t.push_back({i + kQuadTriangles[3], i + kQuadTriangles[4], i + kQuadTriangles[5]});
            }
            break;
        case GL_TRIANGLES:
            if (i % 3 == 0) t.push_back({i, i + 1, i + 2});
            break;
        case GL_TRIANGLE_STRIP: // every other one turned round, its last corner kept last
            t.push_back(i % 2 ? std::array<unsigned, 3>{i + 1, i, i + 2}
                              : std::array<unsigned, 3>{i, i + 1, i + 2});
            break;
        case GL_TRIANGLE_FAN:
            t.push_back({0, i + 1, i + 2});
            break;
        default:
            return t;
        }
    }
    return t;
}

// The draw as it is about to be made, before the upload takes the shared attributes out.
void RecordDraw(GLsizei count) {
    Immediate& im = S.immediate;
    RecordedDraw& r = im.record;
    r.vertices.assign(im.vertices.begin(), im.vertices.begin() + count);
    r.triangles = Triangles(im.primitive, static_cast<unsigned>(count));
    std::copy(ModelViewProjection().m, ModelViewProjection().m + 16, r.modelViewProjection);
    glGetIntegerv(GL_VIEWPORT, r.viewport);
    glGetFloatv(GL_DEPTH_RANGE, r.depthRange);
    r.flat = S.fixed.flat;
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        const int target = UnitTarget(unit);
        r.unit[unit] =
            target < 0 ? DrawnUnit{0, 0}
                       : DrawnUnit{kTextureLookups[target].target, S.textures.bound[unit][target]};
    }
    im.recordNext = false;
    im.recorded = true;
}

void Draw() {
    if (S.lost) return; // nobody would see it
    const GLenum primitive = S.immediate.primitive;
    GLsizei count = static_cast<GLsizei>(S.immediate.vertices.size());
    // Vertices past the last whole quad or pair are dropped: 10 vertices of quads become 8, and 5
    // of a quad strip become 4.
    if (primitive == kQuads) count -= count % 4;
    if (primitive == kQuadStrip) count -= count % 2;
    if (count == 0) return;
    if (S.immediate.recordNext) RecordDraw(count);
    SyncTextures();
    const GLuint program = ProgramForDraw();
    Upload(count);
    if (primitive == kQuads) {
        IndexQuads(count / 4);
        glDrawElements(GL_TRIANGLES, count / 4 * 6, GL_UNSIGNED_INT, nullptr);
    } else if (primitive == kQuadStrip || primitive == kPolygon) {
        IndexShape(primitive, count);
    } else {
        // The other modes Begin accepts exist in ES too and need no indices.
        glDrawArrays(primitive, 0, count);
    }
    AfterDraw(program);
}

// Buffer pixels per window unit, across (0) and up (1).
double Scale(int axis) {
    const Framebuffer& f = S.framebuffer;
    return f.window[axis] > 0 && f.buffer[axis] > 0
               ? static_cast<double>(f.buffer[axis]) / f.window[axis]
               : 1.0;
}

bool Scaled() {
    // Equal sizes divide to exactly 1.0, so comparing without a tolerance is enough.
    return Scale(0) != 1.0 || Scale(1) != 1.0;
}

void SendViewport() {
    GLint v[4];
    if (!WindowViewport(v)) return;
    const auto at = [](GLint coordinate, int axis) {
        return static_cast<GLint>(std::lround(coordinate * Scale(axis)));
    };
    // The edges are rounded and the size taken between them, so viewports that touch in the window
    // touch in the buffer. At scale 1.5, x = 1 with width 1 runs from 2 to 3, and its neighbour at
    // x = 2 starts at 3; rounding the width alone would give 2 and overlap it.
    const GLint x = at(v[0], 0), y = at(v[1], 1);
    glViewport(x, y, at(v[0] + v[2], 0) - x, at(v[1] + v[3], 1) - y);
}

// Bytes of one pixel of a read-back; 0 for a format or type left to ES to judge.
int PixelBytes(GLenum format, GLenum type) {
    int components = 0;
    switch (format) {
    case GL_RGBA:
        components = 4;
        break;
    case GL_RGB:
        components = 3;
        break;
    case GL_LUMINANCE_ALPHA:
        components = 2;
        break;
    case GL_ALPHA:
    case GL_LUMINANCE:
        components = 1;
        break;
    default:
        return 0;
    }
    return type == GL_UNSIGNED_BYTE ? components : type == GL_FLOAT ? 4 * components : 0;
}

} // namespace

// Gives the viewport in window units: the one set by glViewport, or else the whole window. Returns
// false and leaves v alone while neither is known.
bool WindowViewport(GLint v[4]) {
    const Framebuffer& f = S.framebuffer;
    if (!f.viewportSet && f.window[0] == 0) return false;
    const GLint whole[4] = {0, 0, f.window[0], f.window[1]};
    std::copy_n(f.viewportSet ? f.viewport : whole, 4, v);
    return true;
}

// The calls below that set this state keep it even while the context is lost and skip only the ES
// call, so this can hand ES the current values later. The viewport is mapped afresh, with the
// scale of the moment.
void SendFramebufferState() {
    if (S.lost) return;
    const Framebuffer& f = S.framebuffer;
    SendViewport();
    glClearColor(f.clearColor[0], f.clearColor[1], f.clearColor[2], f.clearColor[3]);
    glClearDepthf(f.clearDepth);
}

void CreateBuffers() {
    Immediate& im = S.immediate;
    // The vertex array comes first because it records the attribute pointers, their enabling and
    // the element buffer binding made after it. All arrays start enabled here, so Upload's
    // switching holds only if asConstant is false for each attribute at this point.
    glGenVertexArrays(1, &im.vertexArray);
    glBindVertexArray(im.vertexArray);
    glGenBuffers(1, &im.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, im.vertexBuffer);
    glGenBuffers(1, &im.shapeIndexBuffer);
    glGenBuffers(1, &im.indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, im.indexBuffer);
    const GLsizei stride = sizeof(Vertex);
    auto attribute = [&](GLuint index, GLint size, std::size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset));
    };
    attribute(0, 3, offsetof(Vertex, position));
    attribute(1, 4, offsetof(Vertex, color));
    attribute(2, 4, offsetof(Vertex, secondary));
    for (int unit = 0; unit < kTextureUnits; ++unit)
        attribute(static_cast<GLuint>(3 + unit), 3,
                  offsetof(Vertex, texCoord) + sizeof(GLfloat) * 3 * unit);
    // 256 quads have 1024 vertices, the number reserved below. Begin and End clear the vector
    // without giving up that capacity.
    IndexQuads(256);
    im.vertices.reserve(1024);
}

void GL_APIENTRY Begin(GLenum mode) {
    if (Refused()) return;
    switch (mode) {
    case GL_POINTS:
    case GL_LINES:
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
    case GL_TRIANGLES:
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
    case kQuads:
    case kQuadStrip:
    case kPolygon:
        break;
    default:
        return Record(GL_INVALID_ENUM);
    }
    S.immediate.inside = true;
    S.immediate.primitive = mode;
    S.immediate.vertices.clear();
}

void GL_APIENTRY End() {
    if (!S.current) return;
    if (!S.immediate.inside) return Record(GL_INVALID_OPERATION);
    S.immediate.inside = false;
    Draw();
    // Upload may have zeroed attributes in these vertices, so they are of no use after the draw.
    S.immediate.vertices.clear();
}

// The colour calls draw nothing and only change the current values, which Vertex3f copies into
// each later vertex. The values outlast glEnd and may be set before glBegin.
void GL_APIENTRY Color3f(GLfloat r, GLfloat g, GLfloat b) {
    GLfloat* color = S.immediate.color;
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = 1.0f;
}
void GL_APIENTRY Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    GLfloat* color = S.immediate.color;
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
}
// The fourth component keeps its value, though Vertex3f copies all four.
void GL_APIENTRY SecondaryColor3f(GLfloat r, GLfloat g, GLfloat b) {
    GLfloat* secondary = S.immediate.secondary;
    secondary[0] = r;
    secondary[1] = g;
    secondary[2] = b;
}
void GL_APIENTRY MultiTexCoord3f(GLenum target, GLfloat s, GLfloat t, GLfloat r) {
    // Signed arithmetic turns a target below GL_TEXTURE0 into a negative unit, which the range
    // check then catches before it can index texCoord.
    const int unit = static_cast<int>(target) - static_cast<int>(GL_TEXTURE0);
    if (unit < 0 || unit >= kTextureUnits) return Record(GL_INVALID_ENUM);
    S.immediate.texCoord[unit][0] = s;
    S.immediate.texCoord[unit][1] = t;
    S.immediate.texCoord[unit][2] = r;
}
void GL_APIENTRY MultiTexCoord2fARB(GLenum target, GLfloat s, GLfloat t) {
    MultiTexCoord3f(target, s, t, 0.0f);
}

void GL_APIENTRY Vertex3f(GLfloat x, GLfloat y, GLfloat z) {
    const Immediate& im = S.immediate;
    if (!S.current || !im.inside) return; // outside glBegin/glEnd GL leaves it undefined
    Vertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    std::copy(im.color, im.color + 4, v.color);
    std::copy(im.secondary, im.secondary + 4, v.secondary);
    std::memcpy(v.texCoord, im.texCoord, sizeof v.texCoord);
    S.immediate.vertices.push_back(v);
}

// ---- the framebuffer

void GL_APIENTRY Clear(GLbitfield mask) {
    if (Refused()) return;
    constexpr GLbitfield known =
        GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | kAccumBufferBit;
    // One unknown bit refuses the whole call, so nothing is cleared.
    if (mask & ~known) return Record(GL_INVALID_VALUE);
    // There is no accumulation buffer to clear.
    if (!S.lost) glClear(mask & ~kAccumBufferBit);
}

void GL_APIENTRY ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (Refused()) return;
    GLfloat* c = S.framebuffer.clearColor;
    c[0] = std::clamp(r, 0.0f, 1.0f);
    c[1] = std::clamp(g, 0.0f, 1.0f);
    c[2] = std::clamp(b, 0.0f, 1.0f);
    c[3] = std::clamp(a, 0.0f, 1.0f);
    if (!S.lost) glClearColor(c[0], c[1], c[2], c[3]);
}

void GL_APIENTRY ClearDepth(double depth) {
    if (Refused()) return;
    // Clamped as a double first, so the narrowing sees only values from 0 to 1.
    S.framebuffer.clearDepth = static_cast<GLfloat>(std::clamp(depth, 0.0, 1.0));
    if (!S.lost) glClearDepthf(S.framebuffer.clearDepth);
}

void GL_APIENTRY Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (Refused()) return;
    if (width < 0 || height < 0) return Record(GL_INVALID_VALUE);
    Framebuffer& f = S.framebuffer;
    const GLint v[4] = {x, y, width, height};
    // Kept in window units, so a later change of the buffer's size can be applied to the same
    // numbers.
    std::copy_n(v, 4, f.viewport);
    f.viewportSet = true;
    if (!S.lost) SendViewport();
}

void GL_APIENTRY ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                            GLenum type, void* pixels) {
    if (Refused() || S.lost) return;
    const int size = PixelBytes(format, type);
    if (!Scaled() || size == 0) return glReadPixels(x, y, width, height, format, type, pixels);
    // The block's sides are raised to at least 1 below, so ES would not see a negative size and
    // the error has to be raised here.
    if (width < 0 || height < 0) return Record(GL_INVALID_VALUE);
    // Each window pixel reads the buffer pixel at its centre, from one block ES reads.
    const double sx = Scale(0), sy = Scale(1);
    // At scale 1.5, window pixels 0, 1, 2 and 3 read buffer pixels 0, 2, 3 and 5.
    const auto first = [](GLint c, double scale) {
        return static_cast<GLint>(std::floor((c + 0.5) * scale));
    };
    const GLint bx = first(x, sx), by = first(y, sy);
    // Four pixels from x = 0 at scale 1.5 span buffer pixels 0 to 5, so bw is 6. A width of 0
    // still gets a block of 1, from which nothing is copied.
    const GLsizei bw = std::max(1, first(x + width - 1, sx) - bx + 1);
    const GLsizei bh = std::max(1, first(y + height - 1, sy) - by + 1);
    std::vector<GLubyte> block(static_cast<std::size_t>(bw) * bh * size);
    const GLint alignment = S.textures.packAlignment;
    // The block's rows must be packed without padding for the index arithmetic below; the caller's
    // alignment goes back straight after the read.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(bx, by, bw, bh, format, type, block.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    // The caller's rows are padded up to the pack alignment: five RGB byte pixels take 15 bytes,
    // so 16 at alignment 4.
    const std::size_t rowBytes =
        (static_cast<std::size_t>(width) * size + alignment - 1) / alignment * alignment;
    auto* out = static_cast<GLubyte*>(pixels);
    for (GLsizei j = 0; j < height; ++j)
        for (GLsizei i = 0; i < width; ++i) {
            const GLint from = (first(y + j, sy) - by) * bw + (first(x + i, sx) - bx);
            std::memcpy(out + j * rowBytes + static_cast<std::size_t>(i) * size,
                        block.data() + static_cast<std::size_t>(from) * size,
                        static_cast<std::size_t>(size));
        }
}

void GL_APIENTRY Finish() {
    if (!Refused() && !S.lost) glFinish();
}

} // namespace gles::gl

namespace gles {

void RecordNextDraw() {
    S.immediate.recordNext = true;
    // Dropping the old record at once makes RecordedDrawn return null until the new draw is there.
    S.immediate.recorded = false;
}

const RecordedDraw* RecordedDrawn() {
    // The pointer leads into the layer's own record, which the next recorded draw overwrites; copy
    // what must last longer.
    return S.current && S.immediate.recorded ? &S.immediate.record : nullptr;
}

// Reads the state Upload left, so a glEnd that uploads nothing does not change the answer. Colour
// and unit 0 shared give 1 + 4 = 5.
unsigned SharedAttributes() {
    unsigned shared = 0;
    for (int a = 0; a < kAttributes; ++a)
        if (S.es.asConstant[a]) shared |= 1u << a;
    return shared;
}

} // namespace gles
