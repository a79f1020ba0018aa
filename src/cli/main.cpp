// tallyvane-cli: the command-line program.
#include <cstdio>

int main() {
  std::printf("tallyvane-cli %s\n", TALLYVANE_VERSION_TEXT);
  return 0;
}
