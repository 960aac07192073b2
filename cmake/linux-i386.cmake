# 32-bit x86 Linux on an x86-64 Debian machine: gcc's -m32 (g++-multilib) and the i386 multiarch
# libraries (libgl-dev:i386, libx11-dev:i386, libgtest-dev:i386):
#   cmake --preset i386
# The programs it builds run here as they are, so it is no cross build (the tests run).
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
