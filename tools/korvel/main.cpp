// The korvel tool: the command line for what a user of the product on Linux
// cannot otherwise reach. This is its composition root.
#include <cstdio>

int main() {
  std::puts("korvel: under construction");
  return 0;
}
