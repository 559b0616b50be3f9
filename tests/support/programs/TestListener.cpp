// Listens on an ephemeral port of the loopback address, prints the port and waits to be ended.
//   zorvane_test_listener [--v6] [--ignore-term]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    bool v6 = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--v6") == 0)
            v6 = true;
        else if (std::strcmp(argv[i], "--ignore-term") == 0)
            signal(SIGTERM, SIG_IGN); // a process that does not end politely
    }

    // The result is checked only in the combined condition below, where a negative descriptor
    // stops the chain before bind().
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port stays 0 and the kernel picks one. The type is large enough for either
    // address family.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *in4;
    }
    // The order matters: the port is read back after bind() has assigned it, and printed only once
    // listen() has succeeded, so whoever reads it can connect at once.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listener");
        return 1;
    }
    const unsigned port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                             : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    std::printf("%u\n", port);
    // Output to a pipe is buffered, and the loop below never ends, so without the flush a waiting
    // parent would not see the port.
    std::fflush(stdout);
    for (;;)
        pause();
}
