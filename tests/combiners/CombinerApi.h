// The emulation's entry points, typed, as a program would look them up by name.
#pragma once

#include "host/combiners/Emulation.h"

namespace nvapi {

// Looks up the combiner entry points through combiners::GetEntryPoint and hands them out as a
// struct of typed function pointers. Load fills the struct field by field through Resolve, which
// takes the target type from the field it is given. The lookup itself takes just a string, so the
// signatures declared here decide how each call is made.
struct Api {
    void(APIENTRY* CombinerParameterfvNV)(GLenum, const GLfloat*);
    void(APIENTRY* CombinerParameterfNV)(GLenum, GLfloat);
    void(APIENTRY* CombinerParameterivNV)(GLenum, const GLint*);
    void(APIENTRY* CombinerParameteriNV)(GLenum, GLint);
    void(APIENTRY* CombinerInputNV)(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum);
    void(APIENTRY* CombinerOutputNV)(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLenum,
                                     GLboolean, GLboolean, GLboolean);
    void(APIENTRY* FinalCombinerInputNV)(GLenum, GLenum, GLenum, GLenum);
    void(APIENTRY* GetCombinerInputParameterfvNV)(GLenum, GLenum, GLenum, GLenum, GLfloat*);
    void(APIENTRY* GetCombinerInputParameterivNV)(GLenum, GLenum, GLenum, GLenum, GLint*);
    void(APIENTRY* GetCombinerOutputParameterfvNV)(GLenum, GLenum, GLenum, GLfloat*);
    void(APIENTRY* GetCombinerOutputParameterivNV)(GLenum, GLenum, GLenum, GLint*);
    void(APIENTRY* GetFinalCombinerInputParameterfvNV)(GLenum, GLenum, GLfloat*);
    void(APIENTRY* GetFinalCombinerInputParameterivNV)(GLenum, GLenum, GLint*);
};

// T is deduced from the field, so the cast follows whatever signature the field declares. The
// compiler can't check that signature against the function behind the name: a wrong parameter list
// still builds and goes wrong when called.
template <typename T> void Resolve(T& pointer, const char* name) {
    pointer = reinterpret_cast<T>(combiners::GetEntryPoint(name));
}

inline Api Load() {
    // Value-initialised, so a field added to Api without its own Resolve line stays null instead
    // of holding garbage.
    Api a{};
    Resolve(a.CombinerParameterfvNV, "glCombinerParameterfvNV");
    Resolve(a.CombinerParameterfNV, "glCombinerParameterfNV");
    Resolve(a.CombinerParameterivNV, "glCombinerParameterivNV");
    Resolve(a.CombinerParameteriNV, "glCombinerParameteriNV");
    Resolve(a.CombinerInputNV, "glCombinerInputNV");
    Resolve(a.CombinerOutputNV, "glCombinerOutputNV");
    Resolve(a.FinalCombinerInputNV, "glFinalCombinerInputNV");
    Resolve(a.GetCombinerInputParameterfvNV, "glGetCombinerInputParameterfvNV");
    Resolve(a.GetCombinerInputParameterivNV, "glGetCombinerInputParameterivNV");
    Resolve(a.GetCombinerOutputParameterfvNV, "glGetCombinerOutputParameterfvNV");
    Resolve(a.GetCombinerOutputParameterivNV, "glGetCombinerOutputParameterivNV");
    Resolve(a.GetFinalCombinerInputParameterfvNV, "glGetFinalCombinerInputParameterfvNV");
    Resolve(a.GetFinalCombinerInputParameterivNV, "glGetFinalCombinerInputParameterivNV");
    return a;
}

} // namespace nvapi
