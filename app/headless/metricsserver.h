#pragma once

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>

class QHttpServer;

// Serves GET /metrics on the thread that made it. Requests are answered
// between probe events, so a slow or broken client costs one socket, and the
// HTTP parsing (and the refusal of what is not HTTP) is the library's.
class TMetricsServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMetricsServer)
public:
    using Renderer = std::function<QByteArray()>;

    explicit TMetricsServer(Renderer render, QObject *parent = nullptr);
    ~TMetricsServer() override;

    // The port listened on (the one chosen when port was 0), or 0 on failure.
    quint16 Listen(const QHostAddress &address, quint16 port);

private:
    std::unique_ptr<QHttpServer> Server;
};
