// A stand-in for the product's programs in process tests. It tells what it was
// started with through the file named by KORVEL_TEST_ECHO_FILE:
//   pid <process id>
//   cwd <working folder>
//   arg <argument>         one line per argv entry, argv[0] first
// with "\" written "\\" and control bytes "\xHH", so every value keeps to its
// line. The file appears whole (written aside, then renamed). The program then
// waits KORVEL_TEST_SLEEP_MS milliseconds, or until it is killed when that is
// not set, so tests can see it among the running processes.
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += *p;
    }
  }
  return out;
}

bool WriteEcho(const std::string& path, int argc, char** argv) {
  char here[PATH_MAX];
  std::string text = "pid " + std::to_string(::getpid()) + "\n";
  text += "cwd " + Escaped(::getcwd(here, sizeof here) ? here : "") + "\n";
  for (int i = 0; i < argc; ++i) text += "arg " + Escaped(argv[i]) + "\n";

  const std::string aside = path + ".part";
  std::FILE* file = std::fopen(aside.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) return false;
  return std::rename(aside.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* echo = std::getenv("KORVEL_TEST_ECHO_FILE"); echo && *echo) {
    if (!WriteEcho(echo, argc, argv)) return 2;
  }
  if (const char* sleep_ms = std::getenv("KORVEL_TEST_SLEEP_MS"); sleep_ms && *sleep_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(sleep_ms)));
  } else {
    for (;;) ::pause();
  }
  return 0;
}
