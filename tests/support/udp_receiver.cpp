#include "tests/support/udp_receiver.h"

// The sockets themselves are each platform's (udp_receiver_linux.cpp, udp_receiver_windows.cpp).

QList<QByteArray> UdpReceiver::receiveAll(int quietMs)
{
    QList<QByteArray> all;
    while (auto datagram = receive(quietMs))
        all.append(*datagram);
    return all;
}
