/* A library found only through the RUNPATH of the program that opens it. */
int PreloadProbe(void) {
    return 42;
}
