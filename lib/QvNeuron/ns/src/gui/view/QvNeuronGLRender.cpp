#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLRender.h"

#include "lib/QvNeuron/ns/src/image/nssplats-render.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-render.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <numbers>
#include <vector>

namespace {

// The box drawn last, its corners K0..K7 (x fastest, then y, then z), and the unit vectors from a
// cube's centre to those corners.
float g_boxVertices[24];
float g_cornerNormals[24] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1};
bool g_cornerNormalsUnit = false;
const GLuint kBoxQuadIndices[24] = {0, 2, 3, 1, 1, 3, 7, 5, 5, 7, 6, 4, 4, 6, 2, 0, 4, 0, 1, 5, 2, 6, 7, 3};

void glSetColour(const NsRenderState* s)
{
    glColor3f(float(s->color[0]) / 255.0f, float(s->color[1]) / 255.0f, float(s->color[2]) / 255.0f);
}

void glSetColourAlpha(const NsRenderState* s) { glColor4ub(s->color[0], s->color[1], s->color[2], s->color[3]); }

void glSaveLighting(NsRenderState* s)
{
    s->saved_lighting = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
}

void glRestoreLighting(const NsRenderState* s)
{
    if (s->saved_lighting)
        glEnable(GL_LIGHTING);
}

void glSmoothSetup(NsRenderState* s)
{
    if (!s->smooth_lines)
        return;
    s->saved_line_smoothing = glIsEnabled(GL_LINE_SMOOTH);
    s->saved_blending = glIsEnabled(GL_BLEND);
    GLint src = GL_ONE, dst = GL_ZERO;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    s->saved_blend_src = src;
    s->saved_blend_dst = dst;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
}

void glSmoothRestore(const NsRenderState* s)
{
    if (!s->smooth_lines)
        return;
    glBlendFunc(GLenum(s->saved_blend_src), GLenum(s->saved_blend_dst));
    if (!s->saved_blending)
        glDisable(GL_BLEND);
    if (!s->saved_line_smoothing)
        glDisable(GL_LINE_SMOOTH);
}

void glSavePolygonModes(NsRenderState* s)
{
    GLint modes[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    s->saved_polygon_modes[0] = modes[0];
    s->saved_polygon_modes[1] = modes[1];
    glPolygonMode(GL_FRONT, GL_LINE);
    glPolygonMode(GL_BACK, GL_LINE);
}

void glRestorePolygonModes(const NsRenderState* s)
{
    glPolygonMode(GL_FRONT, GLenum(s->saved_polygon_modes[0]));
    glPolygonMode(GL_BACK, GLenum(s->saved_polygon_modes[1]));
}

void glWireSetup(NsRenderState* s, bool skip, bool keepLighting, bool unitWidth)
{
    if (!skip) {
        if (!keepLighting)
            glSaveLighting(s);
        glGetFloatv(GL_LINE_WIDTH, &s->saved_line_width);
        glLineWidth(unitWidth ? 1.0f : float(s->line_width));
        glSavePolygonModes(s);
        glSmoothSetup(s);
    }
    if (s->vertex_arrays) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, g_boxVertices);
        if (keepLighting) {
            if (!g_cornerNormalsUnit) {
                const float k = 1.0f / std::sqrt(3.0f);
                for (float& v : g_cornerNormals)
                    v *= k;
                g_cornerNormalsUnit = true;
            }
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, 0, g_cornerNormals);
        }
    }
}

void glWireRestore(const NsRenderState* s, bool skip, bool keepLighting)
{
    if (s->vertex_arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        if (keepLighting)
            glDisableClientState(GL_NORMAL_ARRAY);
    }
    if (!skip) {
        glRestorePolygonModes(s);
        glLineWidth(s->saved_line_width);
        glSmoothRestore(s);
        if (!keepLighting)
            glRestoreLighting(s);
    }
}

void glDrawBox(const NsRenderState* s, const float* lo, const float* hi)
{
    for (int k = 0; k < 8; ++k) {
        g_boxVertices[k * 3 + 0] = (k & 1) ? hi[0] : lo[0];
        g_boxVertices[k * 3 + 1] = (k & 2) ? hi[1] : lo[1];
        g_boxVertices[k * 3 + 2] = (k & 4) ? hi[2] : lo[2];
    }
    if (s->vertex_arrays) {
        glDrawElements(GL_QUADS, 24, GL_UNSIGNED_INT, kBoxQuadIndices);
        return;
    }
    static const float faceNormals[6][3] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        glNormal3fv(faceNormals[f]);
        for (int i = 0; i < 4; ++i)
            glVertex3fv(&g_boxVertices[kBoxQuadIndices[f * 4 + i] * 3]);
    }
    glEnd();
}

// Voxel boxes: wire frames of unit width without lighting.
void glVoxelBoxesBegin(NsRenderState* s) { glWireSetup(s, false, false, true); }
void glVoxelBoxesEnd(NsRenderState* s) { glWireRestore(s, false, false); }
void glVoxelBox(NsRenderState* s, const NsPoint3s* c1, const NsPoint3s* c2)
{
    glSetColour(s);
    const NsVector3f vs = s->voxel_info ? s->voxel_info->size : NsVector3f{1, 1, 1};
    const float lo[3] = {float(c1->x) * vs.x, float(c1->y) * vs.y, float(c1->z) * vs.z};
    const float hi[3] = {float(c2->x) * vs.x, float(c2->y) * vs.y, float(c2->z) * vs.z};
    glDrawBox(s, lo, hi);
}

// Voxel cubes: solid ones keep the fill mode (and lighting when lit); hollow ones are wire
// frames of the line width.
void glVoxelCubesBegin(NsRenderState* s) { glWireSetup(s, s->solid != 0, s->lighting != 0, false); }
void glVoxelCubesEnd(NsRenderState* s) { glWireRestore(s, s->solid != 0, s->lighting != 0); }
void glVoxelCube(NsRenderState* s, const NsVector4f* c1, const NsVector4f* c2)
{
    glSetColour(s);
    const float lo[3] = {c1->x, c1->y, c1->z}, hi[3] = {c2->x, c2->y, c2->z};
    glDrawBox(s, lo, hi);
}

void glPointsBegin(NsRenderState* s)
{
    glSaveLighting(s);
    glGetFloatv(GL_POINT_SIZE, &s->saved_point_size);
    glPointSize(float(s->point_size));
    glBegin(GL_POINTS);
}
void glPointsEnd(NsRenderState* s)
{
    glEnd();
    glPointSize(s->saved_point_size);
    glRestoreLighting(s);
}
void glPointDraw(NsRenderState* s, const int8_t* style, const NsVector4f* at, const void*)
{
    glSetColour(s);
    glNormal3b(style[0], style[1], style[2]);
    glVertex3f(at->x, at->y, at->z);
}

void glLinesBegin(NsRenderState* s)
{
    glSaveLighting(s);
    glGetFloatv(GL_LINE_WIDTH, &s->saved_line_width);
    glLineWidth(float(s->line_width));
    glSmoothSetup(s);
    glBegin(GL_LINES);
}
void glLinesEnd(NsRenderState* s)
{
    glEnd();
    glLineWidth(s->saved_line_width);
    glSmoothRestore(s);
    glRestoreLighting(s);
}
void glLineDraw(NsRenderState* s, const NsVector4f* a, const NsVector4f* b, const void*)
{
    glSetColour(s);
    glVertex3f(a->x, a->y, a->z);
    glVertex3f(b->x, b->y, b->z);
}

// Boxes share the colour of their batch, set at the begin.
void glBoxesBegin(NsRenderState* s)
{
    glLinesBegin(s);
    glSetColour(s);
}
void glBoxCornerSegment(void*, const NsPoint3d* from, const NsPoint3d* to)
{
    glVertex3d(from->x, from->y, from->z);
    glVertex3d(to->x, to->y, to->z);
}
void glBoxDraw(NsRenderState*, const NsAABBox3d* box) { ns_aabbox3d_render_corners(box, glBoxCornerSegment, nullptr); }

void glShapeSetup(NsRenderState* s)
{
    if (s->solid)
        return;
    glSavePolygonModes(s);
    glSmoothSetup(s);
}
void glShapeRestore(const NsRenderState* s)
{
    if (s->solid)
        return;
    glRestorePolygonModes(s);
    glSmoothRestore(s);
}

void glTrianglesBegin(NsRenderState* s)
{
    glShapeSetup(s);
    glBegin(GL_TRIANGLES);
}
void glTrianglesEnd(NsRenderState* s)
{
    glEnd();
    glShapeRestore(s);
}
void glTriangleDraw(NsRenderState* s, const NsVector4f* n1, const NsVector4f* v1, const NsVector4f* n2, const NsVector4f* v2,
                    const NsVector4f* n3, const NsVector4f* v3)
{
    glSetColour(s);
    glNormal3f(n1->x, n1->y, n1->z);
    glVertex3f(v1->x, v1->y, v1->z);
    glNormal3f(n2->x, n2->y, n2->z);
    glVertex3f(v2->x, v2->y, v2->z);
    glNormal3f(n3->x, n3->y, n3->z);
    glVertex3f(v3->x, v3->y, v3->z);
}

void glUnitSphereVertex(double x, double y, double z)
{
    glNormal3d(x, y, z);
    glVertex3d(x, y, z);
}

void glSpheresBegin(NsRenderState* s)
{
    glShapeSetup(s);
    s->shape_list = glGenLists(1);
    glNewList(s->shape_list, GL_COMPILE);
    const int32_t n = s->complexity;
    if (n > 0) {
        const double step = (std::numbers::pi / 2.0) / double(n);
        double phi0 = 0;
        for (int32_t l = 0; l < 4 * n; ++l) {
            const double phi1 = phi0 + step;
            glBegin(GL_TRIANGLE_STRIP);
            glUnitSphereVertex(0, 1, 0);
            for (int32_t k = 1; k <= 2 * n - 1; ++k) {
                const double theta = double(k) * step;
                glUnitSphereVertex(std::cos(phi0) * std::sin(theta), std::cos(theta), -std::sin(phi0) * std::sin(theta));
                glUnitSphereVertex(std::cos(phi1) * std::sin(theta), std::cos(theta), -std::sin(phi1) * std::sin(theta));
            }
            glUnitSphereVertex(0, -1, 0);
            glEnd();
            phi0 = phi1;
        }
    }
    glEndList();
}
void glShapeListEnd(NsRenderState* s)
{
    glShapeRestore(s);
    glDeleteLists(s->shape_list, 1);
    s->shape_list = 0;
}
void glSphereDraw(NsRenderState* s, const NsVector4f* c, float r)
{
    glPushMatrix();
    glTranslatef(c->x, c->y, c->z);
    glScalef(r, r, r);
    glSetColourAlpha(s);
    glCallList(s->shape_list);
    glPopMatrix();
}
void glEllipsoidDraw(NsRenderState* s, const NsVector4f* c, const NsVector4f* r)
{
    glPushMatrix();
    glTranslatef(c->x, c->y, c->z);
    glScalef(r->x, r->y, r->z);
    glSetColourAlpha(s);
    glCallList(s->shape_list);
    glPopMatrix();
}

void glFrustaBegin(NsRenderState* s)
{
    glShapeSetup(s);
    s->shape_list = glGenLists(1);
    glNewList(s->shape_list, GL_COMPILE);
    const int32_t n = s->complexity;
    if (n > 0) {
        const double step = (std::numbers::pi / 2.0) / double(n);
        glBegin(GL_TRIANGLE_STRIP);
        for (int32_t b = 0; b < n; ++b) {
            const double y0 = 1.0 - double(b) / double(n), y1 = y0 - 1.0 / double(n);
            for (int32_t k = 0; k <= 4 * n; ++k) {
                const double a = double(k) * step;
                glNormal3d(std::cos(a), 0, -std::sin(a));
                glVertex3d(std::cos(a), y0, -std::sin(a));
                glVertex3d(std::cos(a), y1, -std::sin(a));
            }
        }
        glEnd();
    }
    glEndList();
}

// A frustum with an end of radius 0 (a grafting seed) has no projective matrix: its surface is
// drawn directly, from radius rA at y = 0 to rB at y = len.
void glDrawCone(const NsRenderState* s, float rA, float rB, float len)
{
    const int32_t n = s->complexity;
    if (n <= 0)
        return;
    const double step = (std::numbers::pi / 2.0) / double(n);
    const double ny = double(rA) - double(rB), nl = std::sqrt(double(len) * double(len) + ny * ny);
    glBegin(GL_TRIANGLE_STRIP);
    for (int32_t k = 0; k <= 4 * n; ++k) {
        const double a = double(k) * step, c = std::cos(a), sn = -std::sin(a);
        glNormal3d(c * double(len) / nl, ny / nl, sn * double(len) / nl);
        glVertex3d(double(rB) * c, double(len), double(rB) * sn);
        glVertex3d(double(rA) * c, 0.0, double(rA) * sn);
    }
    glEnd();
}

void glFrustumDraw(NsRenderState* s, const NsVector4f* A, float rA, const NsVector4f* B, float rB, const void*)
{
    const float d[3] = {B->x - A->x, B->y - A->y, B->z - A->z};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0.0f))
        return;
    glPushMatrix();
    glTranslatef(A->x, A->y, A->z);
    glRotatef(-std::atan2(d[2], d[0]) * float(180.0 / std::numbers::pi), 0, 1, 0);
    glRotatef(-std::acos(std::clamp(d[1] / len, -1.0f, 1.0f)) * float(180.0 / std::numbers::pi), 0, 0, 1);
    glSetColourAlpha(s);
    float m[16];
    if (qvNeuronFrustumMatrix(rA, rB, len, m)) {
        glPushMatrix();
        glMultMatrixf(m);
        glCallList(s->shape_list);
        glPopMatrix();
    } else {
        glDrawCone(s, std::max(rA, 0.0f), std::max(rB, 0.0f), len);
    }
    glPopMatrix();
}

void glNoOp(NsRenderState*) {}
void glImageNoOp(const NsPoint3s*, const NsImage*, int32_t, int32_t, NsRenderState*) {}
void glTextNoOp(NsRenderState*, const NsVector4f*, const char*) {}

// The GL hooks of the library's own drawings.
void glHookModelview(float m[16]) { glGetFloatv(GL_MODELVIEW_MATRIX, m); }
bool glHookLightingEnabled() { return glIsEnabled(GL_LIGHTING) == GL_TRUE; }
void glHookSetLighting(bool on)
{
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}
float glHookLineWidth()
{
    GLfloat w = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &w);
    return w;
}
void glHookSetLineWidth(float w) { glLineWidth(w); }
void glHookLines(const double* xyz, uint64_t count, const uint8_t* rgba)
{
    glColor4ubv(rgba);
    glBegin(GL_LINES);
    for (uint64_t i = 0; i < count; ++i)
        glVertex3dv(xyz + 3 * i);
    glEnd();
}
void glHookSquare(const int8_t* normal, const float* rgba, const float* corners)
{
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glNormal3b(normal[0], normal[1], normal[2]);
    glColor4fv(rgba);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, corners);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glPopClientAttrib();
}

// The splat drawing of the volume rendering.
GLuint g_spriteTexture = 0;
// Texture coordinates and position per vertex (GL_T2F_V3F).
float g_spriteVertices[4][5] = {{1, 1, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};

// The points of a splat drawing go to OpenGL as one interleaved array instead of three calls per
// point. A drawing the renderer announced with its key is kept in a buffer of the context: while
// the view turns the same points come again and are drawn from the buffer without being sent.
struct SplatPointBatch {
    struct Vertex {
        float x, y, z;
        GLubyte rgba[4];
        GLbyte normal[4];
    };
    std::vector<Vertex> points;
    bool lit = false;
    bool recording = false;
    NsSplatsRenderKey pending{}, kept{};
    GLsizei keptCount = 0;
    GLuint buffer = 0;
    QOpenGLContext* owner = nullptr;

    void clear()
    {
        points.clear();
        recording = false;
    }
    // The arrays at `base`: the points' own storage, or 0 for the bound buffer, whose addresses
    // are offsets into it. The addresses are made as numbers: no member of a null vertex is named.
    static void pointers(uintptr_t base, bool normals)
    {
        const auto at = [base](size_t offset) { return reinterpret_cast<const void*>(base + offset); };
        glVertexPointer(3, GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, x)));
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), at(offsetof(Vertex, rgba)));
        if (normals)
            glNormalPointer(GL_BYTE, sizeof(Vertex), at(offsetof(Vertex, normal)));
    }
    void flush()
    {
        const GLsizei n = GLsizei(points.size());
        if (n > 0 && recording && bindBuffer()) {
            QOpenGLFunctions* f = owner->functions();
            f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(Vertex)), points.data(), GL_STATIC_DRAW);
            kept = pending;
            keptCount = n;
            pointers(0, lit);
            glDrawArrays(GL_POINTS, 0, n);
            f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        } else if (n > 0) {
            pointers(reinterpret_cast<uintptr_t>(points.data()), lit);
            glDrawArrays(GL_POINTS, 0, n);
        }
        clear();
    }
    bool replay(const NsSplatsRenderKey* key)
    {
        if (!keptCount || owner != QOpenGLContext::currentContext() || !ns_splats_render_key_equal(key, &kept) ||
            !bindBuffer())
            return false;
        pointers(0, lit);
        glDrawArrays(GL_POINTS, 0, keptCount);
        owner->functions()->glBindBuffer(GL_ARRAY_BUFFER, 0);
        return true;
    }
    // The context's buffer bound (made on first use); false without a context.
    bool bindBuffer()
    {
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (!context)
            return false;
        if (context != owner) {
            forget();
            owner = context;
            QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, context, [this, context] {
                if (owner == context)
                    forget();
            });
            context->functions()->glGenBuffers(1, &buffer);
        }
        if (!buffer)
            return false;
        context->functions()->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        return true;
    }
    void forget()
    {
        if (owner && buffer && QOpenGLContext::currentContext() == owner)
            owner->functions()->glDeleteBuffers(1, &buffer);
        buffer = 0;
        owner = nullptr;
        keptCount = 0;
    }
};
SplatPointBatch g_splatPoints;

void glSplatLighting(bool on)
{
    g_splatPoints.lit = on;
    if (on) {
        glEnable(GL_LIGHT0);
        glEnable(GL_LIGHTING);
        glEnable(GL_COLOR_MATERIAL);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    } else {
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
    }
}

void glSplatBegin(int32_t style)
{
    switch (style) {
    case NS_SPLATS_STYLE_POINTS:
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        if (g_splatPoints.lit)
            glEnableClientState(GL_NORMAL_ARRAY);
        g_splatPoints.clear();
        break;
    case NS_SPLATS_STYLE_CUBES:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableClientState(GL_VERTEX_ARRAY);
        break;
    case NS_SPLATS_STYLE_SPRITES:
        glDepthMask(GL_FALSE);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (!g_spriteTexture) {
            uint8_t texels[16 * 16 * 4];
            ns_sprite_texture_texels(texels);
            glGenTextures(1, &g_spriteTexture);
            glBindTexture(GL_TEXTURE_2D, g_spriteTexture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindTexture(GL_TEXTURE_2D, g_spriteTexture);
        glInterleavedArrays(GL_T2F_V3F, 0, g_spriteVertices);
        break;
    default: break;
    }
}

void glSplatEnd(int32_t style)
{
    switch (style) {
    case NS_SPLATS_STYLE_POINTS:
        g_splatPoints.flush();
        glPopClientAttrib();
        break;
    case NS_SPLATS_STYLE_CUBES:
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_BLEND);
        break;
    case NS_SPLATS_STYLE_SPRITES:
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        break;
    default: break;
    }
}

void glSplatPoint(const int8_t* normal, const float* colour, const NsPoint3f* at)
{
    SplatPointBatch& b = g_splatPoints;
    // Colours lie in 0..1 (the renderer's); rounded to the nearest byte.
    auto byte = [](float c) { return GLubyte(c * 255.0f + 0.5f); };
    b.points.push_back({at->x,
                        at->y,
                        at->z,
                        {byte(colour[0]), byte(colour[1]), byte(colour[2]), byte(colour[3])},
                        {GLbyte(normal[0]), GLbyte(normal[1]), GLbyte(normal[2]), 0}});
}

void glSplatSprite(const int8_t* normal, const float* colour, const NsPoint3f* at, const NsVector3f* a, const NsVector3f* b)
{
    glNormal3bv(reinterpret_cast<const GLbyte*>(normal));
    const float signs[4][2] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}};   // P + B, P - A, P + A, P - B
    for (int k = 0; k < 4; ++k) {
        g_spriteVertices[k][2] = at->x + signs[k][0] * a->x + signs[k][1] * b->x;
        g_spriteVertices[k][3] = at->y + signs[k][0] * a->y + signs[k][1] * b->y;
        g_spriteVertices[k][4] = at->z + signs[k][0] * a->z + signs[k][1] * b->z;
    }
    glColor4f(colour[0], colour[1], colour[2], colour[3]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void glSplatCube(const NsPoint3f* corners, const uint32_t* indices, const float* colour)
{
    glVertexPointer(3, GL_FLOAT, 0, corners);
    glColor4fv(colour);
    glDrawElements(GL_QUADS, 24, GL_UNSIGNED_INT, indices);
}

} // namespace

bool qvNeuronFrustumMatrix(float rA, float rB, float len, float m[16])
{
    if (!(rA > 0.0f) || !(rB > 0.0f))
        return false;
    const float cols[16] = {rA, 0, 0, 0, 0, len * rA / rB, 0, rA / rB - 1.0f, 0, 0, rA, 0, 0, 0, 0, 1};
    std::copy(cols, cols + 16, m);
    return true;
}

void qvNeuronGLRenderInstallCallbacks(NsRenderState* state)
{
    NsRenderCallbacks& c = state->callbacks;
    c.voxel_boxes = {glVoxelBoxesBegin, glVoxelBox, glVoxelBoxesEnd};
    c.points = {glPointsBegin, glPointDraw, glPointsEnd};
    c.lines = {glLinesBegin, glLineDraw, glLinesEnd};
    c.image = {glNoOp, glImageNoOp, glNoOp};
    c.text = {glNoOp, glTextNoOp, glNoOp};
    c.triangles = {glTrianglesBegin, glTriangleDraw, glTrianglesEnd};
    c.spheres = {glSpheresBegin, glSphereDraw, glShapeListEnd};
    c.spare = {nullptr, nullptr, nullptr};
    c.ellipsoids = {glSpheresBegin, glEllipsoidDraw, glShapeListEnd};
    c.boxes = {glBoxesBegin, glBoxDraw, glLinesEnd};
    c.frusta = {glFrustaBegin, glFrustumDraw, glShapeListEnd};
    c.voxel_cubes = {glVoxelCubesBegin, glVoxelCube, glVoxelCubesEnd};
}

void qvNeuronGLRenderInstallHooks()
{
    NsRenderGlHooks hooks{};
    hooks.modelview = glHookModelview;
    hooks.lighting_enabled = glHookLightingEnabled;
    hooks.set_lighting = glHookSetLighting;
    hooks.line_width = glHookLineWidth;
    hooks.set_line_width = glHookSetLineWidth;
    hooks.lines = glHookLines;
    hooks.square = glHookSquare;
    ns_render_set_gl_hooks(&hooks);

    NsSplatsRenderHooks splats{};
    splats.modelview = glHookModelview;
    splats.lighting = glSplatLighting;
    splats.begin = glSplatBegin;
    splats.end = glSplatEnd;
    splats.point = glSplatPoint;
    splats.sprite = glSplatSprite;
    splats.cube = glSplatCube;
    splats.replay = [](const NsSplatsRenderKey* key) { return g_splatPoints.replay(key); };
    splats.record = [](const NsSplatsRenderKey* key) {
        g_splatPoints.pending = *key;
        g_splatPoints.recording = true;
    };
    ns_splats_set_render_hooks(&splats);
}

namespace {

struct GLRenderOwner {
    NsRenderState state;
    NsRenderStateTables tables;
    GLRenderOwner()
    {
        ns_render_state_init(&state);
        qvNeuronGLRenderInstallCallbacks(&state);
        ns_render_state_default_passes(&state);
        state.dimensions = 3;
        ns_render_state_setup_tables(&state, &tables);
        ns_render_state_set_color(&state, 0xFFFFFFFFu);
    }
};

GLRenderOwner& glRenderOwner()
{
    static GLRenderOwner owner;
    return owner;
}

} // namespace

NsRenderState* qvNeuronGLRenderState() { return &glRenderOwner().state; }

void qvNeuronGLRenderModel(const QvNeuronGLScene& scene)
{
    GLRenderOwner& o = glRenderOwner();
    NsRenderState* s = &o.state;
    qvNeuronGLRenderInstallHooks();
    s->volume = scene.volume;
    s->reserved_words[0] = s->reserved_words[1] = s->reserved_words[2] = nullptr;
    s->model = scene.model;
    s->sampler = scene.sampler;
    s->voxel_info = scene.voxel_info;
    s->settings = scene.settings;
    s->classifier = scene.classifier;
    ns_render_options_apply(ns_render_options(), s);
    if (scene.workspace_palette && scene.workspace_colours)
        ns_render_state_fill_colors(s, &o.tables, scene.workspace_palette, scene.workspace_colours);
    s->line_width = scene.line_width;
    s->point_size = 2 * scene.line_width;
    s->lighting = scene.lighting;
    s->complexity = scene.complexity;
    ns_model_render(s);
}
