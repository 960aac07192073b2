// Errors the program does not handle itself: the run-time shows them in a box captioned
// "Application Error" and ends the program with exit status 1.
#pragma once

// How the program ends after the run-time's box: std::exit, unless a test puts its own in.
extern void (*EndProgram)(int status);
