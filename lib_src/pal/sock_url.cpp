#include "pal/sock_url.h"

#include <cstdio>
#include <cstring>

#include "pal/sock_native.h"
#include "platform/byte_order.h"

namespace {

const sock_protocol kProtocols[] = {
    {"tcp", SOCK_PROTO_TCP},   {"udp", SOCK_PROTO_UDP}, {"unix", SOCK_PROTO_UNIX},   {"pipe", SOCK_PROTO_PIPE},
    {"file", SOCK_PROTO_FILE}, {"shm", SOCK_PROTO_SHM}, {"thttp", SOCK_PROTO_THTTP},
};

const sock_type_name kSocketTypes[] = {
    {"stream", sock_native::kStream},
    {"dgram", sock_native::kDatagram},
    {"seqpacket", sock_native::kSequencedPacket},
    {"raw", sock_native::kRaw},
    {"rdm", sock_native::kReliableDatagram},
};

// Parses the options from text up to end; the count must already be set.
int ParseOptions(sock_url* url, const char* text, const char* end) {
  const char* piece = text;
  while (piece < end) {
    const char* amp = static_cast<const char*>(std::memchr(piece, '&', static_cast<size_t>(end - piece)));
    const char* piece_end = amp != nullptr ? amp : end;
    if (piece_end == piece) return 0;  // an empty piece ends the options
    const char* eq = static_cast<const char*>(std::memchr(piece, '=', static_cast<size_t>(piece_end - piece)));
    const char* key_end = eq != nullptr ? eq : piece_end;
    const char* value = eq != nullptr ? eq + 1 : piece_end;
    size_t key_len = static_cast<size_t>(key_end - piece);
    size_t value_len = static_cast<size_t>(piece_end - value);
    if (key_len >= SOCK_URL_KEY_SIZE || value_len >= SOCK_URL_VALUE_SIZE) return -1;
    if (url->option_count >= SOCK_URL_MAX_OPTIONS) return -1;  // no room for a 17th option
    sock_url_option& option = url->options[url->option_count];
    std::memcpy(option.key, piece, key_len);
    option.key[key_len] = '\0';
    std::memcpy(option.value, value, value_len);
    option.value[value_len] = '\0';
    ++url->option_count;
    if (amp == nullptr) break;
    piece = amp + 1;
  }
  return 0;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The decimal number at the start of text as atoi reads it, reduced to its
// low 16 bits without ever overflowing.
uint16_t PortOf(const char* text) {
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = (value * 10 + static_cast<uint32_t>(*text - '0')) & 0xFFFFu;
  if (negative) value = (0x10000u - value) & 0xFFFFu;
  return static_cast<uint16_t>(value);
}

// The first IPv4 address (network byte order) the host-name lookup gives
// for host: 0, or -1 when the lookup fails or gives none.
int LookUpIPv4(const char* host, uint32_t* address) {
  const sock_native::AddressAnswer* first = sock_native::LookUpHost(host);
  int result = -1;
  for (const sock_native::AddressAnswer* a = first; a != nullptr; a = sock_native::NextAnswer(a)) {
    int length = 0;
    const void* bytes = sock_native::AnswerAddress(a, &length);
    if (sock_native::AnswerFamily(a) == SOCK_AF_INET && bytes != nullptr &&
        length >= static_cast<int>(sizeof(sock_addr_in))) {
      sock_addr_in in;
      std::memcpy(&in, bytes, sizeof in);
      *address = in.address;
      result = 0;
      break;
    }
  }
  sock_native::FreeAnswers(first);
  return result;
}

}  // namespace

int sock_parse_url(sock_url* url, const char* text) {
  if (url == nullptr || text == nullptr) return -1;
  const char* rest = text;
  const char* sep = std::strstr(text, "://");
  if (sep != nullptr) {
    size_t len = static_cast<size_t>(sep - text);
    if (len == 0 || len >= SOCK_URL_PROTOCOL_SIZE) return -1;
    std::memcpy(url->protocol, text, len);
    url->protocol[len] = '\0';
    rest = sep + 3;
  } else {
    std::strcpy(url->protocol, "tcp");
  }
  const char* question = std::strchr(rest, '?');
  size_t address_len = question != nullptr ? static_cast<size_t>(question - rest) : std::strlen(rest);
  if (address_len >= SOCK_URL_ADDRESS_SIZE) return -1;
  url->option_count = 0;
  std::memcpy(url->address, rest, address_len);
  url->address[address_len] = '\0';
  if (question == nullptr) return 0;
  const char* options = question + 1;
  return ParseOptions(url, options, options + std::strlen(options));
}

int sock_parse_url_options(sock_url* url, const char* options) {
  if (url == nullptr) return -1;
  if (options == nullptr) return 0;
  url->option_count = 0;
  return ParseOptions(url, options, options + std::strlen(options));
}

const sock_protocol* sock_find_protocol(const char* name) {
  if (name == nullptr) return nullptr;
  for (const sock_protocol& p : kProtocols) {
    if (std::strcmp(p.name, name) == 0) return &p;
  }
  return nullptr;
}

const sock_url_option* sock_find_url_option(const sock_url* url, const char* key) {
  if (url == nullptr || key == nullptr) return nullptr;
  int count =
      url->option_count < 0 ? 0 : (url->option_count > SOCK_URL_MAX_OPTIONS ? SOCK_URL_MAX_OPTIONS : url->option_count);
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(url->options[i].key, key) == 0) return &url->options[i];
  }
  return nullptr;
}

const sock_type_name* sock_find_socket_type(const char* name) {
  if (name == nullptr) return nullptr;
  for (const sock_type_name& t : kSocketTypes) {
    if (std::strcmp(t.name, name) == 0) return &t;
  }
  return nullptr;
}

int sock_is_numeric_host(const char* host) {
  if (host == nullptr) return 0;
  for (const char* p = host; *p != '\0'; ++p) {
    if (std::strchr("1234567890.", *p) == nullptr) return 0;
  }
  return 1;
}

int sock_resolve_address(const char* text, sock_addr_in* out) {
  if (text == nullptr || out == nullptr) return -1;
  std::memset(out, 0, sizeof *out);
  out->family = SOCK_AF_INET;
  const char* colon = std::strchr(text, ':');
  size_t host_len = colon != nullptr ? static_cast<size_t>(colon - text) : std::strlen(text);
  if (host_len >= SOCK_URL_ADDRESS_SIZE) return -1;
  char host[SOCK_URL_ADDRESS_SIZE];
  std::memcpy(host, text, host_len);
  host[host_len] = '\0';
  plat::StoreBe16(&out->port, colon != nullptr ? PortOf(colon + 1) : 0);
  if (sock_is_numeric_host(host)) {
    uint32_t address = 0;
    if (!sock_inet_aton(host, &address)) return -1;
    out->address = address;
    return 0;
  }
  return LookUpIPv4(host, &out->address);
}

int sock_inet_aton(const char* text, uint32_t* out) {
  if (text == nullptr || out == nullptr) return 0;
  uint32_t address = sock_native::DottedAddress(text);
  if (address == 0xFFFFFFFFu) return 0;
  *out = address;
  return 1;
}

char* sock_inet_ntop(int family, const uint8_t* address, char* buffer, int size) {
  if (family != SOCK_AF_INET || address == nullptr || buffer == nullptr || size < 1) return nullptr;
  char text[16];
  int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
  if (n < 0 || n + 1 > size) return nullptr;
  std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
  return buffer;
}

uint32_t sock_inet_lnaof(uint32_t address_network_order) {
  uint32_t a = plat::LoadBe32(&address_network_order);
  if ((a & 0x80000000u) == 0) return a & 0x00FFFFFFu;
  if ((a & 0xC0000000u) == 0x80000000u) return a & 0x0000FFFFu;
  return a & 0x000000FFu;
}

uint32_t sock_inet_netof(uint32_t address_network_order) {
  uint32_t a = plat::LoadBe32(&address_network_order);
  if ((a & 0x80000000u) == 0) return a >> 24;
  if ((a & 0xC0000000u) == 0x80000000u) return a >> 16;
  return a >> 8;
}

uint32_t sock_inet_makeaddr(uint32_t network, uint32_t host) {
  uint32_t a;
  if (network < 128) {
    a = (network << 24) | (host & 0x00FFFFFFu);
  } else if (network < 65536) {
    a = (network << 16) | (host & 0x0000FFFFu);
  } else if (network < 16777216) {
    a = (network << 8) | (host & 0x000000FFu);
  } else {
    a = network | host;
  }
  uint32_t network_order;
  plat::StoreBe32(&network_order, a);
  return network_order;
}

uint32_t sock_inet_parse_dotted(const char* text) {
  constexpr uint32_t kFail = 0xFFFFFFFFu;
  if (text == nullptr) return kFail;
  uint32_t result = 0;
  int parts = 0;
  const char* p = text;
  for (;;) {
    if (parts == 4) return kFail;  // a fifth part
    uint32_t value = 0;
    int digits = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      p += 2;
      digits = 1;  // "0x" alone is 0
      for (;; ++p) {
        int d;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        else break;
        value = value * 16 + static_cast<uint32_t>(d);
        if (value > 255) return kFail;
      }
    } else if (p[0] == '0') {
      for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (*p >= '8') return kFail;
        value = value * 8 + static_cast<uint32_t>(*p - '0');
        if (value > 255) return kFail;
      }
    } else {
      for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > 255) return kFail;
      }
    }
    if (digits == 0) return kFail;
    result = (result << 8) | value;
    ++parts;
    if (*p == '.') {
      ++p;
      continue;
    }
    if (*p == '\0' || IsSpace(*p)) return result;
    return kFail;
  }
}
