// A DDE service is offered on the user's own session bus, and the bus admits
// only that user: a process of another user is disconnected before it can send
// anything, so it can reach no service on it. The child processes speak the
// bus's opening exchange directly, with system calls only, since a forked child
// of a threaded program may not use Qt.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace korvel {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kAccepted = 0;
constexpr int kRejected = 1;
constexpr int kBroken = 2;

struct BusAddress {
  bool abstract = false;
  std::string path;
};

bool ParseSessionBusAddress(BusAddress& address) {
  const char* text = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (text == nullptr) return false;
  const std::string value(text);
  for (const auto& [key, abstract] : {std::pair{"unix:path=", false}, {"unix:abstract=", true}}) {
    if (value.rfind(key, 0) == 0) {
      const std::size_t start = std::strlen(key);
      address.path = value.substr(start, value.find(',', start) - start);
      address.abstract = abstract;
      return true;
    }
  }
  return false;
}

// The bytes a client sends to be admitted: the EXTERNAL authentication claiming
// `claimed_uid`, BEGIN, and the bus's Hello call, which only an admitted client
// gets an answer to.
std::string AdmissionBytes(uid_t claimed_uid) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string bytes("\0AUTH EXTERNAL ", 15);
  for (const char digit : std::to_string(claimed_uid)) {
    bytes += kHex[static_cast<unsigned char>(digit) >> 4];
    bytes += kHex[static_cast<unsigned char>(digit) & 0x0F];
  }
  bytes += "\r\nBEGIN\r\n";

  // Hello: little-endian method call, no body, serial 1, then the header
  // fields (code, signature, value), each field aligned to 8 bytes.
  std::string hello("l\x01\x00\x01", 4);
  hello += std::string("\0\0\0\0", 4);    // body length
  hello += std::string("\x01\0\0\0", 4);  // serial
  hello += std::string(4, '\0');          // fields' length, set below
  const auto field = [&hello](char code, char type, const std::string& value) {
    while (hello.size() % 8 != 0) hello += '\0';
    hello += code;
    hello += '\x01';
    hello += type;
    hello += '\0';
    const auto size = static_cast<std::uint32_t>(value.size());
    for (int shift = 0; shift < 32; shift += 8) hello += static_cast<char>((size >> shift) & 0xFF);
    hello += value;
    hello += '\0';
  };
  field(1, 'o', "/org/freedesktop/DBus");
  field(2, 's', "org.freedesktop.DBus");
  field(3, 's', "Hello");
  field(6, 's', "org.freedesktop.DBus");
  const auto fields = static_cast<std::uint32_t>(hello.size() - 16);
  for (int i = 0; i < 4; ++i) hello[12 + i] = static_cast<char>((fields >> (8 * i)) & 0xFF);
  while (hello.size() % 8 != 0) hello += '\0';
  return bytes + hello;
}

// In the child: optionally becomes `nobody`, connects and sends `admission`.
// Exit status: kAccepted when the bus answers Hello, kRejected when it refuses
// or closes the connection, kBroken when the check itself could not run.
[[noreturn]] void TryBusAsUser(const BusAddress& address, bool become_nobody,
                               const std::string& admission) {
  if (become_nobody) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(kBroken);
    }
  }
  sockaddr_un socket_address{};
  socket_address.sun_family = AF_UNIX;
  const std::size_t offset = address.abstract ? 1 : 0;
  if (address.path.size() + offset >= sizeof socket_address.sun_path) _exit(kBroken);
  std::memcpy(socket_address.sun_path + offset, address.path.data(), address.path.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                  address.path.size() + (address.abstract ? 0 : 1));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) _exit(kBroken);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&socket_address), length) != 0) {
    _exit(kRejected);  // a socket the user may not open keeps them out as well
  }
  if (write(fd, admission.data(), admission.size()) != static_cast<ssize_t>(admission.size())) {
    _exit(kRejected);
  }
  // The authentication answer ("OK <guid>\r\n" or "REJECTED ...") comes first.
  char line[256] = {};
  std::size_t used = 0;
  while (used < sizeof line - 1 && (used == 0 || line[used - 1] != '\n')) {
    if (read(fd, line + used, 1) != 1) _exit(kRejected);
    ++used;
  }
  if (std::strncmp(line, "OK", 2) != 0) _exit(kRejected);
  // Then the answer to Hello: a method return (type 2) for an admitted client;
  // a client the bus does not admit is disconnected instead.
  char header[4] = {};
  for (std::size_t got = 0; got < sizeof header;) {
    const ssize_t n = read(fd, header + got, sizeof header - got);
    if (n <= 0) _exit(kRejected);
    got += static_cast<std::size_t>(n);
  }
  _exit(header[0] == 'l' && header[1] == 2 ? kAccepted : kRejected);
}

int RunChild(const BusAddress& address, bool become_nobody, uid_t claimed_uid) {
  const std::string admission = AdmissionBytes(claimed_uid);  // no allocation after fork
  const pid_t child = fork();
  if (child == 0) TryBusAsUser(address, become_nobody, admission);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kBroken;
  return WEXITSTATUS(status);
}

TEST(DdeSessionBus, AdmitsItsOwnUserOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  BusAddress address;
  if (!ParseSessionBusAddress(address)) GTEST_SKIP() << "no unix session bus address";

  struct Case {
    const char* name;
    bool become_nobody;
    uid_t claimed_uid;
    int expected;
  };
  const Case cases[] = {
      {"the bus's own user", false, geteuid(), kAccepted},
      {"another user", true, kNobody, kRejected},
      {"another user claiming to be the bus's user", true, geteuid(), kRejected},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(RunChild(address, test.become_nobody, test.claimed_uid), test.expected) << test.name;
  }
}

}  // namespace
}  // namespace korvel
