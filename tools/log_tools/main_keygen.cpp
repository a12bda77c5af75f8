// log_keygen: makes a key pair for reading the plugin's logs.
//
//   log_keygen PRIVATE_KEY_FILE
//
// Writes the private key to PRIVATE_KEY_FILE (created new, readable by its
// owner only: mode 0600, or on Windows a DACL for the current user alone; an
// existing file is never overwritten) and prints the public
// key on standard output in the format of config/log_recipient_keys.txt: put
// that line into the recipient key file at the wanted index and rebuild, and
// read the logs with log_reader --key PRIVATE_KEY_FILE.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "log/ecc.h"
#include "log_reader.h"
#include "platform/program_arguments.h"
#include "platform/windows_path.h"
#include "private_key_file.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  if (args.size() != 2 || args[1].empty() || args[1][0] == '-') {
    std::cerr << "usage: log_keygen PRIVATE_KEY_FILE\n"
                 "  Writes a new private key to PRIVATE_KEY_FILE (for its owner alone, never\n"
                 "  overwritten) and prints its public key as a line of the recipient key file.\n";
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

  const std::string& key_name = args[1];
  const std::filesystem::path key_path = plat::FilePathFromUtf8(key_name);
  std::string reason;
  const log_tools::PrivateFileResult result = log_tools::CreatePrivateFile(key_path, file_text, &reason);
  std::fill(file_text.begin(), file_text.end(), '\0');
  if (result == log_tools::PrivateFileResult::kCreateFailed) {
    std::cerr << "log_keygen: cannot create " << key_name << ": " << reason
              << " (an existing file is never overwritten)\n";
    return 1;
  }
  if (result == log_tools::PrivateFileResult::kWriteFailed) {
    std::cerr << "log_keygen: cannot write " << key_name << "\n";
    return 1;
  }
  std::cout << "# log recipient public key (private key in " << key_name << ")\n" << public_hex << "\n";
  return 0;
}
