// Program entry.
#include "cmdline.h"
#include "dispatch.h"

int main(int argc, char **argv) { return program_main(argc, argv, &guest_function_table); }
