#pragma once
// The system's socket headers, for the test endpoints' sources that call socket functions:
// Winsock 2 on Windows (without <windows.h>'s rarely used parts and its min/max macros), BSD
// sockets on POSIX. Include it from sources only, never from a header: <windows.h> renames
// functions of the host's interfaces (CreateWindow, ...).
//
// Winsock's calls take `char*` buffers and `int` lengths where POSIX takes `void*` and
// `size_t`; char buffers and `socklen_t` lengths (ws2tcpip.h defines it) fit both.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "loopback_socket.h"
