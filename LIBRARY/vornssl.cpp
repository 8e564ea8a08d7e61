#include "vornsocket.h"

// TLS is not built yet: an https connection fails as having no TLS context.

int TVornSocket::SslAttach(const TSocketHandle &)
{
    return SOCKET_SSL_NOT_INIT;
}

int TVornSocket::SslConnect(const TSocketHandle &)
{
    return SOCKET_FAIL_SSL_CONNECT;
}

int TVornSocket::SslWrite(const TSocketHandle &, const char *, int)
{
    return SOCKET_FAIL_SSL_WRITE;
}

int TVornSocket::SslRead(const TSocketHandle &, char *, int, int *count)
{
    if (count != nullptr)
        *count = 0;
    return SOCKET_FAIL_SSL_RECV;
}

int TVornSocket::SslPending()
{
    return 0;
}

void TVornSocket::SslClose()
{
}
