// A port of the test's own for a program it runs: loaded into it with LD_PRELOAD, it binds the
// program's sockets meant for port ARVO_OWN_PORT_FROM to ARVO_OWN_PORT_TO instead (a port the test
// holds, see reservedport.h), so a program that listens on a fixed port (the DLS server's 4000) can
// run beside others that do, and the test reaches it and no other.
#include <cstdlib>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

int portOf(const char* name)
{
    const char* value = std::getenv(name);
    const int port = value ? std::atoi(value) : 0;
    return port > 0 && port < 65536 ? port : 0;
}

}  // namespace

extern "C" int bind(int fd, const struct sockaddr* address, socklen_t length)
{
    static const auto real = reinterpret_cast<int (*)(int, const struct sockaddr*, socklen_t)>(::dlsym(RTLD_NEXT, "bind"));
    static const int from = portOf("ARVO_OWN_PORT_FROM");
    static const int to = portOf("ARVO_OWN_PORT_TO");
    if (address && from && to) {
        if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
            sockaddr_in mapped = *reinterpret_cast<const sockaddr_in*>(address);
            if (ntohs(mapped.sin_port) == from) {
                mapped.sin_port = htons(uint16_t(to));
                return real(fd, reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped);
            }
        } else if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
            sockaddr_in6 mapped = *reinterpret_cast<const sockaddr_in6*>(address);
            if (ntohs(mapped.sin6_port) == from) {
                mapped.sin6_port = htons(uint16_t(to));
                return real(fd, reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped);
            }
        }
    }
    return real(fd, address, length);
}
