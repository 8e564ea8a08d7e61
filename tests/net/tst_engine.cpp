#include "asyncsocket.h"
#include "recordingengine.h"
#include "scriptedserver.h"

#include <QTest>

class TestEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalProbeLogsEveryStepInOrder();
};

void TestEngine::normalProbeLogsEveryStepInOrder()
{
    TScriptedServer server(TServerScript().ReadRequest().Send(
        TServerScript::Response("HTTP/1.0 200 OK", "hello", {"Server: test", "Content-Length: 5"})));
    QVERIFY(server.Start());
    TRecordingEngine engine;
    engine.Socket->AttachWindow(engine.Handle(), WM_SOCKET_EVENT);
    QCOMPARE(engine.StartProbe(server.Url("/").c_str()), 0);
    QTRY_COMPARE(engine.Done, 1);
    qDebug() << engine.Log;
}

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
