// A driver table for the emulation without any GL: every function of the driver lists, made
// from them; it keeps the enables it is told about and the display lists it has made, answers a
// few queries, and counts what the emulation asks of it.
#pragma once

#include "host/combiners/Emulation.h"

#include <set>
#include <string>
#include <vector>

namespace fakedriver {

struct Record {
    unsigned shadersCreated = 0;
    unsigned programsLinked = 0;
    unsigned uniformColorLoads = 0;
    std::vector<GLuint> useProgram;       // every UseProgram argument, in order
    std::vector<GLuint> deletedPrograms;  // every DeleteProgram argument, in order
    std::vector<GLenum> forwardedEnables; // caps that reached the driver's Enable/Disable
    std::vector<std::string> sources;     // every fragment program source
    std::vector<GLenum> pendingErrors;    // what the driver's GetError reports next
    bool failCompile = false;
    GLint textureUnits = 4;
    GLint fogMode = 0x0800; // GL_EXP
    const char* version = "4.6 (Compatibility Profile) fake";
    const char* extensions = "";
    GLint maxListNesting = 64;
    // The display-list calls that reached the driver, in order ("NewList 5 COMPILE", "EndList",
    // "CallList 5", "CallLists 2" (with the number of names), "DeleteLists 5 2"), and the lists it
    // holds (made at EndList).
    std::vector<std::string> listCalls;
    std::set<GLuint> lists;
    unsigned begins = 0; // Begin calls that reached the driver
    unsigned draws = 0;  // DrawArrays calls that reached the driver
    std::vector<GLenum> texEnvTargets; // the target of every TexEnv call that reached the driver
    // The last glTexImage2D that reached the driver: internal format, format, type and the
    // first texels' bytes (those of an RGBA8 image of unsigned bytes).
    struct Image {
        GLint internalFormat = 0;
        GLenum format = 0, type = 0;
        std::vector<unsigned char> bytes;
    } lastImage;
};

Record& Get();

// A fresh record and a table pointing at the fake functions.
combiners::DriverTable Reset();

} // namespace fakedriver
