/*
 * Wraps a QHttpServer that answers GET /metrics by calling the renderer on each request and
 * returning its text with the Prometheus exposition content type; Listen binds it.
 */
#include "metricsserver.h"

#include <QHttpServer>
#include <QHttpServerResponse>

TMetricsServer::TMetricsServer(Renderer render, QObject *parent)
    : QObject(parent)
    , Server(std::make_unique<QHttpServer>())
{
    Server->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [render] {
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"), render());
    });
}

TMetricsServer::~TMetricsServer() = default;

quint16 TMetricsServer::Listen(const QHostAddress &address, quint16 port)
{
    return Server->listen(address, port);
}
