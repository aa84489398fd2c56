// Zuvok: a console program that converses in Slovak and learns from it.
#include "shell/command_line.h"

int main(int argc, char** argv) { return zuvok::RunCommandLine(argc, argv); }
