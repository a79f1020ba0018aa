// tallyvane-cli: the command-line program.
#include "cli/launcher.h"

int main(int argc, char** argv) { return tallyvane::cli::Main(argc, argv); }
