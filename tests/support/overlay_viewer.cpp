// One viewer of the stream overlay, for the end-to-end test and the console benchmark:
// connects to the WebSocket at the URL given, stays for the seconds given, and prints how
// many frames it received.
#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: overlay_viewer ws://HOST:PORT/ws SECONDS\n");
        return 2;
    }
    const int seconds = QString::fromLocal8Bit(argv[2]).toInt();
    long frames = 0;
    QWebSocket socket;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&frames] { ++frames; });
    QObject::connect(&socket, &QWebSocket::disconnected, &app, [&app] { app.exit(1); });
    QObject::connect(&socket, &QWebSocket::connected, &app, [&] {
        QTimer::singleShot(seconds * 1000, &app, [&] {
            std::printf("%ld\n", frames);
            app.exit(0);
        });
    });
    socket.open(QUrl(QString::fromLocal8Bit(argv[1])));
    return app.exec();
}
