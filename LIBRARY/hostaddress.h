#pragma once

#include <cstddef>
#include <sys/socket.h>

// The address that host text names by itself: an IPv4 address (the short
// forms such as 127.1 too) or an IPv6 address, with or without its brackets.
// False for a name, which must be looked up.
bool AddressLiteral(const char *host, sockaddr_storage *address);

// The host text without the brackets around an IPv6 address.
void UnbracketHost(const char *host, char *text, size_t size);

// The port of an IPv4 or IPv6 address.
void SetAddressPort(sockaddr_storage *address, int port);
socklen_t AddressLength(const sockaddr_storage &address);
