// A program that only waits: copied under the names of the suite's programs,
// it stands for them in the process snapshot and is what gets terminated.
// The optional argument ends the wait after that many seconds, so that a test
// that fails cannot leave it behind for good.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  Sleep(argc > 1 ? DWORD(std::strtoul(argv[1], nullptr, 10)) * 1000 : INFINITE);
  return 0;
}
