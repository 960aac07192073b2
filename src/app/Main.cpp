// Program entry: masks float traps, loads GL, runs the demo, unloads GL. Every orderly end
// leaves with status 0, whatever the loop reports.
#include "app/DemoState.h"
#include "host/opengl/OpenGL12.h"

int main() {
    MaskFloatTraps();
    LoadOpenGLLibraries(); // a missing library leaves null entry points; the window step refuses
    RunMainLoop();
    UnloadOpenGLLibraries();
    return 0;
}
