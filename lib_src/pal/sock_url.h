// Socket address texts of the base library: proto://host:port?key=value&...
// and IPv4 address conversions.
//
// Free functions over plain records; no state besides the two read-only name
// tables (and, on Windows, the Winsock start-up that a name lookup may make;
// sock.h). Safe on any thread.
#pragma once

#include <cstdint>

inline constexpr int SOCK_URL_PROTOCOL_SIZE = 16;  // at most 15 characters
inline constexpr int SOCK_URL_ADDRESS_SIZE = 128;  // at most 127 characters
inline constexpr int SOCK_URL_KEY_SIZE = 32;       // at most 31 characters
inline constexpr int SOCK_URL_VALUE_SIZE = 256;    // at most 255 characters
inline constexpr int SOCK_URL_MAX_OPTIONS = 16;

struct sock_url_option {
  char key[SOCK_URL_KEY_SIZE];
  char value[SOCK_URL_VALUE_SIZE];
};

// A parsed address text. Texts are NUL-terminated.
struct sock_url {
  char protocol[SOCK_URL_PROTOCOL_SIZE];
  char address[SOCK_URL_ADDRESS_SIZE];  // host or host:port; may be empty
  int32_t option_count;
  sock_url_option options[SOCK_URL_MAX_OPTIONS];  // in the order written
};

// Protocol ids.
inline constexpr int SOCK_PROTO_TCP = 1;
inline constexpr int SOCK_PROTO_UDP = 2;
inline constexpr int SOCK_PROTO_UNIX = 3;
inline constexpr int SOCK_PROTO_PIPE = 4;
inline constexpr int SOCK_PROTO_FILE = 5;
inline constexpr int SOCK_PROTO_SHM = 6;
inline constexpr int SOCK_PROTO_THTTP = 7;

struct sock_protocol {
  const char* name;
  int id;
};

struct sock_type_name {
  const char* name;
  int type;  // the platform's socket type number
};

// The IPv4 socket address as the library fills it (16 bytes).
struct sock_addr_in {
  uint16_t family;   // 2
  uint16_t port;     // network byte order
  uint32_t address;  // network byte order
  uint8_t zero[8];
};
static_assert(sizeof(sock_addr_in) == 16);

inline constexpr int SOCK_AF_UNIX = 1;
inline constexpr int SOCK_AF_INET = 2;

// Parses text into *url. Without "://" the protocol is "tcp". Returns 0; -1
// for a missing argument, an empty protocol or one of 16 or more characters,
// an address of 128 or more characters, a key of 32 or more or a value of
// 256 or more characters, or more than 16 options. After a failure *url may
// be partly filled. An empty option piece ends the options ("a=1&&b=2" keeps
// only a); a piece without '=' is a key with an empty value.
int sock_parse_url(sock_url* url, const char* text);

// Parses only the option part (key=value pairs joined by '&') into *url,
// resetting its option count first. A missing text gives 0 with nothing
// changed. Results as sock_parse_url.
int sock_parse_url_options(sock_url* url, const char* options);

// The protocol row of that exact (case-sensitive) name, or none.
const sock_protocol* sock_find_protocol(const char* name);
// The first option whose key equals key, or none.
const sock_url_option* sock_find_url_option(const sock_url* url, const char* key);
// The socket type row of that name ("stream", "dgram", "seqpacket", "raw",
// "rdm"), or none.
const sock_type_name* sock_find_socket_type(const char* name);

// Resolves "host" or "host:port" into *out (cleared, family 2, both parts in
// network byte order). The port is read as atoi would (leading blanks and a
// sign, digits up to another character, 0 when none; never overflowing) and
// cut to its low 16 bits; no ':' gives port 0. A host of only the characters
// "1234567890." is converted with sock_inet_aton; any other is looked up by
// name and the first IPv4 address is taken. Returns 0, or -1 for a missing
// argument, a host of 128 or more characters, a failed conversion or lookup.
int sock_resolve_address(const char* text, sock_addr_in* out);

// 1 when every character of host is one of "1234567890." (the empty text
// included), else 0.
int sock_is_numeric_host(const char* host);

// Converts dotted text with the platform's conversion into *out (network
// byte order). 1 on success; 0 when the conversion fails or yields all ones
// (so "255.255.255.255" is refused) or an argument is missing.
int sock_inet_aton(const char* text, uint32_t* out);

// Writes "a.b.c.d" of the four bytes in order into buffer and returns it;
// none when family is not 2, an argument is missing, size is below 1 or the
// text and its NUL do not fit.
char* sock_inet_ntop(int family, const uint8_t* address, char* buffer, int size);

// Host and network parts of an address given in network byte order, by its
// class (A: top bit 0; B: top bits 10; other: C). Host order results; the
// network part is shifted down (10.1.2.3 gives 10).
uint32_t sock_inet_lnaof(uint32_t address_network_order);
uint32_t sock_inet_netof(uint32_t address_network_order);
// Joins a network number and a host part; network byte order result.
uint32_t sock_inet_makeaddr(uint32_t network, uint32_t host);

// Parses dotted text without the platform: up to four parts of decimal,
// octal (leading 0) or hexadecimal (0x) digits, each at most 255, joined
// byte by byte with the first part most significant ("1.2.3.4" gives
// 0x01020304, "1.2" gives 0x0102). The text must end, or go on with white
// space, after the last part. Host-order number, or 0xFFFFFFFF on failure.
uint32_t sock_inet_parse_dotted(const char* text);
