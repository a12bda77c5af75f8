// log_keygen: makes a key pair for reading the plugin's logs.
//
//   log_keygen PRIVATE_KEY_FILE
//
// Writes the private key to PRIVATE_KEY_FILE (created new, readable by its
// owner only; an existing file is never overwritten) and prints the public
// key on standard output in the format of config/log_recipient_keys.txt: put
// that line into the recipient key file at the wanted index and rebuild, and
// read the logs with log_reader --key PRIVATE_KEY_FILE.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#include "log/ecc.h"
#include "log_reader.h"

namespace {

#ifdef _WIN32
// Not inherited by child processes; bytes as they stand (no "\r\n" for "\n").
constexpr int kPrivateFileFlags = O_NOINHERIT | O_BINARY;
#else
constexpr int kPrivateFileFlags = O_CLOEXEC;
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << "usage: log_keygen PRIVATE_KEY_FILE\n"
                 "  Writes a new private key to PRIVATE_KEY_FILE (mode 0600, never overwritten)\n"
                 "  and prints its public key as a line of the recipient key file.\n";
    return 1;
  }
  uint8_t public_key[64];
  uint8_t private_key[32];
  if (!base::ecc_make_key(public_key, private_key, base::ecc_secp256k1())) {
    std::cerr << "log_keygen: no key pair could be made (random source failed)\n";
    return 1;
  }
  const std::string public_hex = log_tools::ToHex(public_key, sizeof public_key);
  std::string file_text =
      "# Private key of a log recipient (secp256k1, 32 bytes, big-endian hex), made by log_keygen.\n"
      "# Keep it secret: whoever holds it can read the logs enciphered for its public key:\n"
      "# " +
      public_hex + "\n" + log_tools::ToHex(private_key, sizeof private_key) + "\n";
  std::memset(private_key, 0, sizeof private_key);

  int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_EXCL | kPrivateFileFlags, 0600);
  if (fd < 0) {
    std::cerr << "log_keygen: cannot create " << argv[1] << ": " << std::strerror(errno)
              << " (an existing file is never overwritten)\n";
    return 1;
  }
  bool ok = ::write(fd, file_text.data(), file_text.size()) == static_cast<ssize_t>(file_text.size());
  ok = ::close(fd) == 0 && ok;
  std::fill(file_text.begin(), file_text.end(), '\0');
  if (!ok) {
    std::cerr << "log_keygen: cannot write " << argv[1] << "\n";
    ::unlink(argv[1]);
    return 1;
  }
  std::cout << "# log recipient public key (private key in " << argv[1] << ")\n" << public_hex << "\n";
  return 0;
}
