// log_reader: prints the plain text of a log container (a log file or a
// memory-log ring file), using the recipient's private key for an enciphered
// one. Problems go to standard error after the text that could be read.
//
//   log_reader [--key PRIVATE_KEY_FILE] [--ring | --file] LOG
//
// Exit status: 0 when the whole container was read, 2 when it is damaged or
// cut off (the text before the damage is printed), 1 for a usage error or a
// file that cannot be read.
//
// The text goes to standard output byte for byte, also on Windows (standard
// output in binary mode, so "\n" stays "\n" as the log holds it).
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "log_reader.h"
#include "platform/program_arguments.h"
#include "platform/windows_path.h"

namespace {

constexpr std::streamoff kMaxInput = std::streamoff{1} << 30;  // 1 GiB

int Usage() {
  std::cerr << "usage: log_reader [--key PRIVATE_KEY_FILE] [--ring | --file] LOG\n"
               "  Prints the plain text of a log file or a memory-log file.\n"
               "  --key   the recipient's private key (a file made by log_keygen); needed for\n"
               "          an enciphered log\n"
               "  --ring  read LOG as a memory-log ring; --file read it as a log file\n"
               "          (default: by its header and its first bytes)\n";
  return 1;
}

// `path` is UTF-8.
bool ReadFile(const std::string& path, std::string* out, std::string* error) {
  std::ifstream in(plat::FilePathFromUtf8(path), std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) {
    *error = "cannot read " + path;
    return false;
  }
  if (size > kMaxInput) {
    *error = path + " is larger than 1 GiB: not a log of this system";
    return false;
  }
  in.seekg(0, std::ios::beg);
  out->resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(out->data(), size)) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  std::string key_path;
  std::string log_path;
  log_tools::KindHint hint = log_tools::KindHint::kAuto;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--key" && i + 1 < args.size()) {
      key_path = args[++i];
    } else if (arg == "--ring") {
      hint = log_tools::KindHint::kMemoryRing;
    } else if (arg == "--file") {
      hint = log_tools::KindHint::kLogFile;
    } else if (arg == "-h" || arg == "--help") {
      return Usage();
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else if (log_path.empty()) {
      log_path = arg;
    } else {
      return Usage();
    }
  }
  if (log_path.empty()) return Usage();

  std::optional<log_tools::PrivateKey> key;
  std::string error;
  if (!key_path.empty()) {
    std::string key_text;
    if (!ReadFile(key_path, &key_text, &error)) {
      std::cerr << "log_reader: " << error << "\n";
      return 1;
    }
    key = log_tools::ParsePrivateKeyFile(key_text, &error);
    if (!key) {
      std::cerr << "log_reader: " << key_path << ": " << error << "\n";
      return 1;
    }
  }

  std::string data;
  if (!ReadFile(log_path, &data, &error)) {
    std::cerr << "log_reader: " << error << "\n";
    return 1;
  }
  log_tools::ReadReport report = log_tools::ReadLogContainer(
      data, key, [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }, hint);
  std::fflush(stdout);
  for (const std::string& note : report.notes) std::cerr << "log_reader: note: " << note << "\n";
  for (const std::string& problem : report.problems) std::cerr << "log_reader: " << log_path << ": " << problem << "\n";
  return report.complete() ? 0 : 2;
}
