/*
 * Defines the replaceable exit function, which starts out as std::exit.
 */
#include "textures/RunTimeError.h"

#include <cstdlib>

void (*EndProgram)(int status) = [](int status) { std::exit(status); };
