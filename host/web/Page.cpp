// The bridge to the page's own script (page.js hands its functions over as Module.page). The
// waits unwind the program's stack to the browser (Asyncify) and pick it up again afterwards.
#include "host/web/WebHost.h"

#include <emscripten.h>

// clang-format off
EM_JS(void, PageSetTitle, (const char* text), {
    if (Module.page) Module.page.setTitle(UTF8ToString(text));
});
EM_JS(void, PageShowWindow, (int shown), {
    if (Module.page) Module.page.showWindow(!!shown);
});
EM_JS(void, PageSetCanvasSize, (int width, int height), {
    if (Module.page) Module.page.setCanvasSize(width, height);
});
EM_JS(int, PageDrawingBufferSide, (int vertical), {
    var canvas = document.getElementById('canvas');
    return canvas ? (vertical ? canvas.height : canvas.width) : 0;
});
EM_JS(void, PagePrepareCanvas, (int alpha, int depth, int stencil, int preserve), {
    if (Module.page) Module.page.prepareCanvas(!!alpha, !!depth, !!stencil, !!preserve);
});
EM_JS(void, PageContextRefused, (), {
    if (Module.page) Module.page.contextRefused();
});
EM_JS(int, PageOpenBox, (const char* caption, const char* text), {
    return Module.page ? Module.page.openBox(UTF8ToString(caption), UTF8ToString(text)) : 0;
});
EM_JS(int, PageBoxAnswered, (int box), {
    return Module.page ? (Module.page.boxAnswered(box) ? 1 : 0) : 1;
});
EM_JS(void, PageCloseBox, (int box), {
    if (Module.page) Module.page.closeBox(box);
});
EM_JS(int, PageBoxOpen, (), {
    return Module.page && Module.page.boxOpen() ? 1 : 0;
});
EM_JS(int, PageKeysForProgram, (), {
    return !Module.page || Module.page.keysForProgram() ? 1 : 0;
});
// Listed in ASYNCIFY_IMPORTS: only then may it unwind the stack.
// Asyncify calls it a second time when it picks the program up again; the page hears of the
// frame only on the way out.
EM_JS(void, PageWaitForFrame, (), {
    Asyncify.handleSleep(function(wakeUp) {
        if (Module.page) Module.page.presented();
        requestAnimationFrame(function() {
            if (Module.page) Module.page.resumed();
            wakeUp();
        });
    });
});
// Also listed. The wake-up is asked for from inside the program's own event callbacks (a
// restored context, the close control): it comes once they have returned.
EM_JS(void, PageWaitForWake, (), {
    Asyncify.handleSleep(function(wakeUp) { Module.wakeFromWait = wakeUp; });
});
// Also listed. Wakes at once where the files are in already.
EM_JS(void, PageWaitForFiles, (), {
    Asyncify.handleSleep(function(wakeUp) {
        if (Module.page) Module.page.filesIn(function() { wakeUp(); });
        else wakeUp();
    });
});
EM_JS(void, PageWakeFromWait, (), {
    var wakeUp = Module.wakeFromWait;
    Module.wakeFromWait = null;
    if (wakeUp) setTimeout(wakeUp, 0);
});
// clang-format on

namespace page {

void SetTitle(const char* text) {
    PageSetTitle(text);
}
void ShowWindow(bool shown) {
    PageShowWindow(shown ? 1 : 0);
}
void SetCanvasSize(int width, int height) {
    PageSetCanvasSize(width, height);
}
void DrawingBufferSize(int& width, int& height) {
    width = PageDrawingBufferSide(0);
    height = PageDrawingBufferSide(1);
}
void PrepareCanvas(bool alpha, bool depth, bool stencil, bool preserve) {
    PagePrepareCanvas(alpha, depth, stencil, preserve);
}
void ContextRefused() {
    PageContextRefused();
}
int OpenBox(const char* caption, const char* text) {
    return PageOpenBox(caption, text);
}
bool BoxAnswered(int box) {
    return PageBoxAnswered(box) != 0;
}
void CloseBox(int box) {
    PageCloseBox(box);
}
bool BoxOpen() {
    return PageBoxOpen() != 0;
}
bool KeysForProgram() {
    return PageKeysForProgram() != 0;
}
void WaitForFrame() {
    PageWaitForFrame();
}
void WaitFor(unsigned milliseconds) {
    emscripten_sleep(milliseconds);
}
void WaitForWake() {
    PageWaitForWake();
}
void WakeFromWait() {
    PageWakeFromWait();
}
void WaitForFiles() {
    PageWaitForFiles();
}

} // namespace page
