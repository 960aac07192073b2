// The cheapest peer of the demo's frame: the same square, textures and light, coloured by
// fixed-function multitexturing (normal map times light colour, times the colour map).
//
//     bench_fps_fixed [SECONDS]
#include "FpsScene.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (argc > 2 || seconds <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
        return 2;
    }
    const char* caption = "Bump Mapping reference, fixed function";
    if (!fps::OpenScene(caption)) {
        fps::CloseScene();
        return 1;
    }
    for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
        fps::gl.ActiveTextureARB(unit);
        fps::gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    std::printf("renderer %s\n", fps::gl.GetString(GL_RENDERER));
    fps::RunFrames(caption, seconds);
    fps::CloseScene();
    return 0;
}
