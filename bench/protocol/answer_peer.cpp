// Answers every 32-byte frame it reads with an ACK frame echoing the command id.
// Prints the port it listens on, then serves one connection at a time until killed.
#include "devices/protocol/packet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantrelle::devices;

// Loops because one stream read may return fewer bytes than asked; it gives false on end of stream
// (0) or on an error (negative), which ends the serving of that connection in main.
static bool readExactly(int fd, char* buffer, int size) {
    for (int got = 0; got < size;) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n <= 0)
            return false;
        got += static_cast<int>(n);
    }
    return true;
}

int main() {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address leaves port 0, so the system picks a free loopback port, and getsockname
    // below reads back which one.
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 4) != 0)
        return 1;
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    // The parent reads this first line from a pipe, where stdout is buffered, so it must be
    // flushed before the loop blocks in accept.
    std::fflush(stdout);

    for (;;) {
        const int client = ::accept(server, nullptr, nullptr);
        if (client < 0)
            return 1;
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char frame[kFrameSize];
        while (readExactly(client, frame, kFrameSize)) {
            // Only the frame's first byte is handed over as the ACK's payload.
            const QByteArray answer = makeFrame(kAckType, QByteArrayView(frame, 1)).bytes();
            if (::write(client, answer.constData(), kFrameSize) != kFrameSize)
                break;
        }
        ::close(client);
    }
}
