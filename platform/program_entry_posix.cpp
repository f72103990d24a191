// Linux entry point: arguments are UTF-8 already.
#include "platform/program_entry.h"

int main(int argc, char** argv) { return ProgramMain(std::vector<std::string>(argv, argv + argc)); }
