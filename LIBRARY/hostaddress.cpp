/*
 * Turns host text into a socket address without a lookup: an IPv6 literal, with or without
 * brackets, or an IPv4 address in any form inet_addr reads. SetAddressPort and AddressLength then
 * go by the family that AddressLiteral wrote.
 */
#include "hostaddress.h"

#include "vornstring.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

bool AddressLiteral(const char *host, sockaddr_storage *address)
{
    char text[256];
    UnbracketHost(host, text, sizeof text);
    *address = sockaddr_storage{};
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(address);
    if (::inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        return true;
    }
    // inet_addr, not inet_pton: the short IPv4 forms name addresses too.
    const in_addr_t dotted = ::inet_addr(text);
    if (dotted == INADDR_NONE || host[0] == '[')
        return false;
    auto *v4 = reinterpret_cast<sockaddr_in *>(address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = dotted;
    return true;
}

void UnbracketHost(const char *host, char *text, size_t size)
{
    const size_t length = std::strlen(host);
    // The bound of length - 1 stops the copy before the closing bracket.
    if (length >= 2 && host[0] == '[' && host[length - 1] == ']')
        CopyBounded(text, host + 1, length - 1 < size ? length - 1 : size);
    else
        CopyBounded(text, host, size);
}

void SetAddressPort(sockaddr_storage *address, int port)
{
    const uint16_t networkPort = htons(static_cast<uint16_t>(port));
    // Any family but AF_INET6 is treated as IPv4, as in AddressLength.
    if (address->ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(address)->sin6_port = networkPort;
    else
        reinterpret_cast<sockaddr_in *>(address)->sin_port = networkPort;
}

socklen_t AddressLength(const sockaddr_storage &address)
{
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}
