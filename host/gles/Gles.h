// The GL 1.1 and GLU subset the program, the host tier and the combiner emulation call,
// implemented over OpenGL ES 3.0: immediate mode collected into a buffer, the fixed-function
// matrices, shading, texturing (modulate), colour sum and fog done by shaders of its own, and
// GL 1.1's errors for what it implements. Nothing else is offered: a name it does not implement
// looks up as null, like an entry point the driver lacks.
#pragma once

namespace gles {

// What "OpenGL32.DLL" and "GLU32.DLL" export: the GL 1.1 and GLU functions by name.
void* CoreProcAddress(const char* name);
void* GluProcAddress(const char* name);

// What wglGetProcAddress answers: GL_ARB_multitexture, the secondary colour and the GLSL
// functions (OpenGL ES 3.0 core; linking and using programs go through the layer, which gives
// a program with only a fragment shader its vertex shader).
void* ExtensionProcAddress(const char* name);

// The ES context the layer draws into, called right after it became current (null: none is
// current; every call is then ignored, as GL ignores calls without a context). The layer's
// objects are made the first time a context is seen, and forgotten when it is deleted.
void MakeCurrent(const void* context);
void ContextDeleted(const void* context);

// ES lost the context: until it is restored the calls are kept, ES makes no objects and draws
// nothing, and what they ask is answered from what was kept, as it will be when the context
// is back.
void ContextLost(const void* context);

// Whether the contexts here can be lost at all (a browser's; an EGL context made with loss
// notification), told before the first one is current. Only then does the layer keep a copy of
// every texture level, which making the textures again needs; elsewhere a copy would only cost
// memory, and a texture made again after a loss nobody announced would hold undefined texels.
void ContextsCanBeLost(bool canBeLost);

// How the layer may ask whether ES has lost the current context before it is told (a browser
// tells it later, from its event loop): a compile or link ES reports failed, or a uniform it
// reports missing, is then the loss's doing and not the caller's, and answered as it will be
// when the context is back. Null: not asked.
void AskForLossWith(bool (*contextLost)());

// The context's ES objects are gone and it is current again, empty (a browser gives a lost
// context back so): everything the layer and its caller made is made again under the names
// the caller knows, and the state the caller set is sent again. The caller notices nothing.
void ContextRestored(const void* context);

// The current context's window is windowWidth x windowHeight in the coordinates the caller
// uses (glViewport, glReadPixels, glGet(GL_VIEWPORT)), and ES draws into bufferWidth x
// bufferHeight pixels (more on a high-density screen): the layer maps the one onto the other.
void DrawingBuffer(int windowWidth, int windowHeight, int bufferWidth, int bufferHeight);

} // namespace gles
