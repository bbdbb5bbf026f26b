// The desktop program: everything happens in shell::run.

#include "shell/shell.h"

int main(int argc, char** argv) { return shell::run(argc, argv); }
