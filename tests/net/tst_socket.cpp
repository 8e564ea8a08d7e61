// The transport on its own: status names, the stream socket's codes and the
// event sequences of the asynchronous socket against loopback servers.
#include "asyncsocket.h"
#include "scriptedserver.h"
#include "vornsocket.h"

#include <QTest>

#include <memory>

namespace {

constexpr unsigned EVENT_MESSAGE = 1143;

// A window that records the events it is sent, in order.
class TEventRecorder
{
public:
    TEventRecorder()
        : Window([this](const TWindowMessage &message) { Codes << int(message.WParam); })
    {
    }
    QList<int> Codes;
    TMessageWindow Window;
};

std::unique_ptr<TScriptedServer> StartedServer(TServerScript script)
{
    auto server = std::make_unique<TScriptedServer>(std::move(script));
    return server->Start() ? std::move(server) : nullptr;
}


// An asynchronous socket whose events a recorder collects, asked to connect
// to a loopback port.
struct TWatchedSocket
{
    explicit TWatchedSocket(uint16_t port, bool reportRecvClosed = true)
    {
        Socket.ReportRecvClosed = reportRecvClosed ? 1 : 0;
        Socket.AttachWindow(&Recorder.Window, EVENT_MESSAGE);
        Socket.Socket->SetSsl(false);
        Socket.Socket->DefaultPort = port;
        Socket.Connect("127.0.0.1");
    }
    TEventRecorder Recorder;
    TAsyncSocket Socket;
};

// Reads everything the socket has buffered, as the engine does on a read event.
QByteArray Drain(TAsyncSocket &socket, int *status)
{
    QByteArray all;
    char buffer[1024];
    int count = 0;
    while ((*status = socket.Read(buffer, sizeof buffer, &count)) == 0)
        all.append(buffer, count);
    return all;
}

} // namespace

class TestSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusNames_data();
    void statusNames();
    void eventNames();
    void streamSocketCodes();
    void blankHostMakesNoSocket();
    void shortAnswerEventSequence_data();
    void shortAnswerEventSequence();
    void lookupFailureEventSequence();
    void readOfAnEmptyBuffer();
    void readerReceivesWhileTheOwnerHoldsAChunk();
    void takenNoticeBringsTheNextOne();
    void fullRingWaitsForTheOwnerAndLosesNothing_data();
    void fullRingWaitsForTheOwnerAndLosesNothing();
    void slowSenderInBulkIsReadAsItSends();
    void ownerCloseReleasesABlockedReaderAtOnce_data();
    void ownerCloseReleasesABlockedReaderAtOnce();
    void nothingIsPostedBeforeAWindowIsAttached();
};

void TestSocket::statusNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "ok";
    QTest::newRow("-1") << -1 << "socket_not_created";
    QTest::newRow("-3") << -3 << "socket_fail_host_lookup";
    QTest::newRow("-13") << -13 << "socket_recv_closed";
    QTest::newRow("-17") << -17 << "socket_recv_buffer_empty";
    QTest::newRow("-18") << -18 << "socket_blank_hostname";
    QTest::newRow("-19") << -19 << "socket_unknown(-19)";
    QTest::newRow("1") << 1 << "socket_unknown(1)";
}

void TestSocket::statusNames()
{
    QFETCH(int, code);
    QTEST(QString::fromLatin1(TVornSocket::StatusName(code)), "name");
}

void TestSocket::eventNames()
{
    const QStringList names = {"unknown", "async_sock_read", "async_sock_connect", "async_sock_error",
                               "async_sock_error_closed", "async_sock_close", "async_sock_connect_success",
                               "async_sock_connect_fail", "unknown"};
    for (int code = 0; code < names.size(); ++code)
        QCOMPARE(QString::fromLatin1(TAsyncSocket::EventName(code)), names[code]);
}

void TestSocket::streamSocketCodes()
{
    auto server = StartedServer(TServerScript().Close());
    QVERIFY(server);
    TEventRecorder recorder;
    TVornSocket socket;
    socket.SetNotification(&recorder.Window, EVENT_MESSAGE, ASYNC_SOCK_CLOSE, 0);
    QCOMPARE(socket.Send("x", 1, 0), int(SOCKET_NOT_CREATED));
    QCOMPARE(socket.Send("", 0, 0), int(SOCKET_NOT_CREATED));
    QCOMPARE(socket.Close(), 0);
    socket.SetSsl(true);
    QCOMPARE(socket.DefaultPort.load(), 443);
    socket.SetSsl(false);
    QCOMPARE(socket.DefaultPort.load(), 80);
    socket.DefaultPort = server->Port();
    QCOMPARE(socket.ConnectTo(" 127.0.0.1 "), 0);
    QCOMPARE(socket.Port.load(), int(server->Port()));
    QCOMPARE(socket.Send("", 0, 0), 0);
    char buffer[16];
    int count = -1;
    QCOMPARE(socket.Receive(buffer, sizeof buffer, 0, &count), int(SOCKET_RECV_CLOSED));
    QCOMPARE(count, 0);
    QCOMPARE(socket.Close(), 0);
    QCOMPARE(socket.Close(), 0);
    QTRY_COMPARE(recorder.Codes, QList<int>({ASYNC_SOCK_CLOSE})); // one notification for one socket
}

void TestSocket::blankHostMakesNoSocket()
{
    TEventRecorder recorder;
    TVornSocket socket;
    socket.SetNotification(&recorder.Window, EVENT_MESSAGE, ASYNC_SOCK_CLOSE, 0);
    QCOMPARE(socket.ConnectTo("   "), int(SOCKET_BLANK_HOSTNAME));
    QCOMPARE(socket.ConnectTo(""), int(SOCKET_BLANK_HOSTNAME));
    QCOMPARE(QString(TVornSocket::LastFailure()), "the URL names no host");
    QVERIFY(!socket.IsConnected());
    QCOMPARE(recorder.Window.PendingCount(), 0); // a close would have been posted on this thread
}

void TestSocket::shortAnswerEventSequence_data()
{
    QTest::addColumn<bool>("reportRecvClosed");
    QTest::addColumn<QList<int>>("ending");
    QTest::newRow("as the engine sets it") << false << QList<int>({ASYNC_SOCK_CLOSE, ASYNC_SOCK_READ});
    QTest::newRow("as constructed") << true
                                    << QList<int>({ASYNC_SOCK_CLOSE, ASYNC_SOCK_ERROR_CLOSED, ASYNC_SOCK_READ});
}

void TestSocket::shortAnswerEventSequence()
{
    QFETCH(bool, reportRecvClosed);
    QFETCH(QList<int>, ending);
    auto server = StartedServer(TServerScript().Send("short answer"));
    QVERIFY(server);
    TWatchedSocket watched(server->Port(), reportRecvClosed);
    auto &socket = watched.Socket;
    // The reader goes on without waiting for the owner, so it sees the close at once.
    QTRY_COMPARE(watched.Recorder.Codes,
                 QList<int>({ASYNC_SOCK_CONNECT_SUCCESS, ASYNC_SOCK_CONNECT, ASYNC_SOCK_READ}) + ending);
    // What came before the close is still delivered, and only then the close.
    int status = 0;
    QCOMPARE(Drain(socket, &status), QByteArray("short answer"));
    QCOMPARE(status, int(SOCKET_RECV_CLOSED));
    QCOMPARE(Drain(socket, &status), QByteArray());
    QCOMPARE(status, int(SOCKET_RECV_CLOSED));
    QVERIFY(socket.EndStamp() != -1);
}

void TestSocket::lookupFailureEventSequence()
{
    TEventRecorder recorder;
    TAsyncSocket socket;
    socket.AttachWindow(&recorder.Window, EVENT_MESSAGE);
    socket.Socket->SetSsl(false);
    socket.Connect("nowhere.invalid");
    QTRY_COMPARE(recorder.Codes, QList<int>({ASYNC_SOCK_ERROR_CLOSED, ASYNC_SOCK_CONNECT_FAIL, ASYNC_SOCK_CONNECT}));
    char byte;
    int count = -1;
    QCOMPARE(socket.Read(&byte, 1, &count), int(SOCKET_FAIL_HOST_LOOKUP));
    QCOMPARE(count, 0);
}

void TestSocket::readOfAnEmptyBuffer()
{
    auto server = StartedServer(TServerScript().Pause(100).Send("abc").StaySilent());
    QVERIFY(server);
    TWatchedSocket watched(server->Port());
    auto &recorder = watched.Recorder;
    auto &socket = watched.Socket;
    QTRY_COMPARE(recorder.Codes.size(), 2);
    char buffer[8];
    int count = -1;
    QCOMPARE(socket.Read(buffer, sizeof buffer, &count), int(SOCKET_RECV_BUFFER_EMPTY));
    QCOMPARE(count, 0);
    QTRY_COMPARE(recorder.Codes.size(), 3); // the data arrived
    QCOMPARE(socket.Read(buffer, 0, &count), 0);
    QCOMPARE(count, 0);
    QCOMPARE(socket.Read(buffer, 1, &count), 0);
    QCOMPARE(buffer[0], 'a');
    QCOMPARE(socket.Read(buffer, sizeof buffer, &count), 0);
    QCOMPARE(QByteArray(buffer, count), QByteArray("bc"));
    socket.Close();
}

void TestSocket::readerReceivesWhileTheOwnerHoldsAChunk()
{
    auto server = StartedServer(TServerScript().Send("first").Pause(200).Send("second").StaySilent());
    QVERIFY(server);
    TWatchedSocket watched(server->Port());
    auto &socket = watched.Socket;
    // The owner takes nothing, as a window busy elsewhere would: both chunks still come in,
    // under the one notice that the owner has not taken yet.
    QTRY_COMPARE(socket.UnreadBuffers(), 2);
    QCOMPARE(watched.Recorder.Codes.count(ASYNC_SOCK_READ), 1);
    socket.IsOpen = 1;
    int status = 0;
    QCOMPARE(Drain(socket, &status), QByteArray("firstsecond"));
    QCOMPARE(status, int(SOCKET_RECV_BUFFER_EMPTY));
    socket.Close();
}

void TestSocket::takenNoticeBringsTheNextOne()
{
    auto server = StartedServer(TServerScript().Send("first").Pause(500).Send("second").StaySilent());
    QVERIFY(server);
    TWatchedSocket watched(server->Port());
    auto &socket = watched.Socket;
    socket.IsOpen = 1;
    QTRY_COMPARE(watched.Recorder.Codes.count(ASYNC_SOCK_READ), 1);
    // The owner takes the notice and reads all there is; bytes that come later must not go unannounced.
    socket.TakeReadNotice();
    int status = 0;
    QCOMPARE(Drain(socket, &status), QByteArray("first"));
    QTRY_COMPARE(watched.Recorder.Codes.count(ASYNC_SOCK_READ), 2);
    QCOMPARE(Drain(socket, &status), QByteArray("second"));
    socket.Close();
}

void TestSocket::fullRingWaitsForTheOwnerAndLosesNothing_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::newRow("piece by piece") << false;
    QTest::newRow("in bulk") << true;
}

void TestSocket::fullRingWaitsForTheOwnerAndLosesNothing()
{
    QFETCH(bool, bulk);
    // Twice what the ring holds, in a pattern that shows a lost or repeated piece.
    QByteArray sent(2 * TAsyncSocket::RING_SLOTS * TAsyncSocket::SLOT_BYTES, Qt::Uninitialized);
    for (int i = 0; i < sent.size(); ++i)
        sent[i] = char(i % 251);
    auto server = StartedServer(TServerScript().Send(sent.toStdString()).Close());
    QVERIFY(server);
    TWatchedSocket watched(server->Port(), false);
    auto &socket = watched.Socket;
    if (bulk)
        socket.ReadInBulk();
    // Every slot fills under one notice; a reader that did not stop at a full ring would
    // overwrite what the owner has not taken, which the pattern shows.
    QTRY_COMPARE(socket.UnreadBuffers(), TAsyncSocket::RING_SLOTS);
    // The notice may still be on its way to the recorder; no second one may follow it.
    QTRY_COMPARE(watched.Recorder.Codes.count(ASYNC_SOCK_READ), 1);
    QTest::qWait(20);
    QCOMPARE(watched.Recorder.Codes.count(ASYNC_SOCK_READ), 1);
    socket.IsOpen = 1;
    QByteArray received;
    int status = 0;
    QTRY_VERIFY_WITH_TIMEOUT((received += Drain(socket, &status), status == SOCKET_RECV_CLOSED), 30000);
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
    QTRY_COMPARE(watched.Recorder.Codes.mid(watched.Recorder.Codes.size() - 2),
                 QList<int>({ASYNC_SOCK_CLOSE, ASYNC_SOCK_READ}));
}

void TestSocket::slowSenderInBulkIsReadAsItSends()
{
    // Far fewer bytes than a bulk wait asks for, 400 ms apart, for longer than the read time-out.
    auto server = StartedServer(
        TServerScript().Send("a").Pause(400).Send("b").Pause(400).Send("c").Pause(400).Send("d").StaySilent());
    QVERIFY(server);
    TWatchedSocket watched(server->Port());
    auto &socket = watched.Socket;
    socket.ReadTimeout = 1;
    socket.ReadInBulk();
    socket.IsOpen = 1;
    // Each piece must come while the sender is still there, not only at its close,
    // and the gaps between pieces are no time-out.
    QByteArray received;
    int status = 0;
    QTRY_VERIFY_WITH_TIMEOUT((received += Drain(socket, &status), received == "abcd"), 4000);
    QCOMPARE(status, int(SOCKET_RECV_BUFFER_EMPTY));
    QCOMPARE(socket.FirstError.load(), 0);
    socket.Close();
}

void TestSocket::ownerCloseReleasesABlockedReaderAtOnce_data()
{
    QTest::addColumn<bool>("byConnect");
    QTest::newRow("Close") << false;
    QTest::newRow("a new Connect") << true;
}

void TestSocket::ownerCloseReleasesABlockedReaderAtOnce()
{
    QFETCH(bool, byConnect);
    auto server = StartedServer(TServerScript().StaySilent());
    QVERIFY(server);
    TWatchedSocket watched(server->Port());
    auto &recorder = watched.Recorder;
    auto &socket = watched.Socket;
    QTRY_COMPARE(recorder.Codes.size(), 2);
    socket.IsOpen = 1;
    // The reader waits up to 120 s for data; the close must end that wait now.
    if (byConnect) {
        socket.Connect("127.0.0.1");
        QVERIFY(recorder.Window.PendingCount() >= 1); // the close was posted at once, on this thread
    } else {
        socket.Close();
    }
    QTRY_VERIFY(recorder.Codes.size() >= 4);
    QCOMPARE(recorder.Codes.at(2), int(ASYNC_SOCK_CLOSE));
    QCOMPARE(socket.FirstError.load(), 0); // the owner's close is not a failure
    // The released reader's last read event belongs to the earlier request:
    // once a new one is handed out, it is not posted at all.
    if (byConnect)
        QCOMPARE(recorder.Codes.mid(3, 2), QList<int>({ASYNC_SOCK_CONNECT_SUCCESS, ASYNC_SOCK_CONNECT}));
    else
        QCOMPARE(recorder.Codes.at(3), int(ASYNC_SOCK_READ));
    socket.Close();
}

void TestSocket::nothingIsPostedBeforeAWindowIsAttached()
{
    auto server = StartedServer(TServerScript().Send("x"));
    QVERIFY(server);
    TEventRecorder recorder;
    TAsyncSocket socket;
    socket.Socket->SetSsl(false);
    socket.Socket->DefaultPort = server->Port();
    socket.Connect("127.0.0.1");
    QTRY_COMPARE(server->Connections(), 1);
    socket.Connect("nowhere.invalid");
    QTest::qWait(100);
    socket.AttachWindow(&recorder.Window, EVENT_MESSAGE);
    QCOMPARE(recorder.Window.PendingCount(), 0);
    QVERIFY(recorder.Codes.isEmpty());
}

QTEST_MAIN(TestSocket)
#include "tst_socket.moc"
