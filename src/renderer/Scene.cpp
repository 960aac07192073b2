#include "renderer/Scene.h"

#include "app/DemoState.h"
#include "host/opengl/OpenGL12.h"
#include "textures/TGATexture.h"

GLuint BaseTexture = 0;
GLuint BumpTexture = 0;
GLint MaxGeneralCombiners = 0;

namespace {

struct Corner {
    GLfloat x, y;
    GLfloat s0, t0; // normal map, tiled 3 x 3
    GLfloat s1, t1; // colour map, once
};
// s runs along y and t along x; the repeat wrap tiles the normal map.
constexpr Corner Corners[4] = {
    {-2, -2, 0, 0, 0, 0},
    {-2, 2, 3, 0, 1, 0},
    {2, 2, 3, 3, 1, 1},
    {2, -2, 0, 3, 0, 1},
};

} // namespace

void InitScene() {
    glClearColor(0, 0, 0, 0);
    glShadeModel(GL_FLAT);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    LoadTgaTexture("base.tga", BaseTexture); // a failure was shown; the scene draws regardless
    LoadTgaTexture("bump.tga", BumpTexture);
    glGetIntegerv(GL_MAX_GENERAL_COMBINERS_NV, &MaxGeneralCombiners);
}

void DrawFrame() {
    const GLfloat t = static_cast<GLfloat>(AnimationTime);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glShadeModel(GL_SMOOTH); // interpolates the per-corner light vectors of light mode 1
    glRotatef(t / 100, 0, 0, 1);
    glTranslatef(0, 0, -t / 15000);
    glDepthFunc(GL_LESS);

    glActiveTextureARB(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, BaseTexture);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, BumpTexture);

    glEnable(GL_REGISTER_COMBINERS_NV);
    SetupCombiners(ShinyMode);

    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        const int corner = i + 1;
        if (LightMode == 1 || corner == 1) {
            const LightColor c = ComputeLightColor(corner, AnimationTime, LightMode);
            glColor3f(static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g),
                      static_cast<GLfloat>(c.b));
        }
        glMultiTexCoord2fARB(GL_TEXTURE0_ARB, Corners[i].s0, Corners[i].t0);
        glMultiTexCoord2fARB(GL_TEXTURE1_ARB, Corners[i].s1, Corners[i].t1);
        glVertex3f(Corners[i].x, Corners[i].y, 0);
    }
    glEnd();

    glDisable(GL_REGISTER_COMBINERS_NV);
    glDisable(GL_TEXTURE_2D); // unit 0 stays active; unit 1 keeps its texture enabled
}
