// The message-box side of the SDL2 host.
#pragma once

// Forks the process that shows message boxes. It must run before SDL starts: a process forked
// later would share SDL's state, and its X connection, with the program.
void StartMessageBoxHelper();
