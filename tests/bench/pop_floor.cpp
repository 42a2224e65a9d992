// The floor of the round-trip benchmark: a minimal POP3 client with no log, no window and no window
// of commands. It logs in (USER, PASS and STAT in one write), then sends the TOP of every message
// at once, writes each message's DELE as soon as its TOP reply is read, QUIT right behind the last
// DELE, and reads every answer. So a session costs three and a half round trips (the greeting, the
// login, the TOPs, the DELEs with QUIT) and the time the bytes take. Writes never wait for the
// server to read: the socket is non-blocking and what it does not take goes out while the replies
// are read. Plain sockets, or TLS from the first byte with OpenSSL, verified against CA_FILE.
//
//   pop_floor HOST PORT USER PASSWORD [--tls CA_FILE] [--lines N] [--probe]
//
// TOP asks for N body lines (200 unless given). Prints "<messages swept> <seconds> <bytes received>
// <bytes sent>"; with --probe it only logs in and prints the median of 20 NOOP round trips in
// milliseconds (the round trip a proxy gives). Exits non-zero on any failure.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "pop_floor: %s\n", what);
    std::exit(1);
}

class Connection {
public:
    Connection(const char* host, int port, const char* caFile)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        if (::inet_pton(AF_INET, host, &address.sin_addr) != 1)
            die("the host must be an IPv4 address");
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            die("cannot connect");
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (caFile) {
            m_ctx = SSL_CTX_new(TLS_client_method());
            if (SSL_CTX_load_verify_locations(m_ctx, caFile, nullptr) != 1)
                die("cannot read the CA file");
            SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
            SSL_CTX_set_mode(m_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            m_ssl = SSL_new(m_ctx);
            SSL_set_fd(m_ssl, m_fd);
            SSL_set1_host(m_ssl, host);
            if (SSL_connect(m_ssl) != 1)
                die("TLS handshake failed");
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~Connection()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
            SSL_CTX_free(m_ctx);
        }
        ::close(m_fd);
    }

    // Queues a command; it goes out while the client waits for replies.
    void queue(const std::string& line) { m_out += line + "\r\n"; }

    // One line without its CR LF.
    std::string line()
    {
        for (;;) {
            const size_t lf = m_in.find('\n', m_pos);
            if (lf != std::string::npos) {
                std::string text = m_in.substr(m_pos, lf - m_pos);
                m_pos = lf + 1;
                if (!text.empty() && text.back() == '\r')
                    text.pop_back();
                return text;
            }
            m_in.erase(0, m_pos);
            m_pos = 0;
            pump();
        }
    }
    std::string status()
    {
        std::string text = line();
        if (text.rfind("+OK", 0) != 0)
            die(("refused: " + text).c_str());
        return text;
    }
    // The data lines of a multi-line reply, up to its final "."; returns how many.
    int body()
    {
        int lines = 0;
        for (;;) {
            const std::string text = line();
            if (text == ".")
                return lines;
            ++lines;
        }
    }
    long long received() const { return m_received; }
    long long sent() const { return m_sent; }

private:
    bool wouldBlock(long n)
    {
        if (m_ssl) {
            const int error = SSL_get_error(m_ssl, int(n));
            return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    void writeSome()
    {
        while (m_outPos < m_out.size()) {
            const size_t left = m_out.size() - m_outPos;
            const long n = m_ssl ? SSL_write(m_ssl, m_out.data() + m_outPos, int(std::min<size_t>(left, 1 << 20)))
                                 : ::send(m_fd, m_out.data() + m_outPos, left, MSG_NOSIGNAL);
            if (n > 0) {
                m_outPos += size_t(n);
                m_sent += n;
                continue;
            }
            if (wouldBlock(n))
                break;
            die("write failed");
        }
        if (m_outPos == m_out.size()) {
            m_out.clear();
            m_outPos = 0;
        }
    }
    bool readSome()
    {
        char buffer[65536];
        const long n = m_ssl ? SSL_read(m_ssl, buffer, sizeof buffer) : ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_in.append(buffer, size_t(n));
            m_received += n;
            return true;
        }
        if (wouldBlock(n))
            return false;
        die("connection lost");
    }
    // Writes what the socket takes and returns once more bytes have arrived.
    void pump()
    {
        for (;;) {
            writeSome();
            if (readSome())
                return;
            pollfd p{m_fd, short(POLLIN | (m_out.empty() ? 0 : POLLOUT)), 0};
            if (::poll(&p, 1, 60000) <= 0)
                die("the server is silent");
        }
    }

    int m_fd = -1;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    std::string m_out, m_in;
    size_t m_outPos = 0;
    size_t m_pos = 0;
    long long m_received = 0, m_sent = 0;
};

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        die("usage: pop_floor HOST PORT USER PASSWORD [--tls CA_FILE] [--lines N] [--probe]");
    const char* caFile = nullptr;
    int lines = 200;
    bool probe = false;
    for (int i = 5; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--tls") && i + 1 < argc)
            caFile = argv[++i];
        else if (!std::strcmp(argv[i], "--lines") && i + 1 < argc)
            lines = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--probe"))
            probe = true;
        else
            die("unknown option");
    }
    const double start = now();
    Connection pop(argv[1], std::atoi(argv[2]), caFile);
    pop.status(); // greeting
    pop.queue(std::string("USER ") + argv[3]);
    pop.queue(std::string("PASS ") + argv[4]);
    pop.queue("STAT");
    pop.status();
    pop.status();
    const std::string stat = pop.status();
    const int count = std::atoi(stat.c_str() + 4);
    if (probe) {
        std::vector<double> trips;
        for (int i = 0; i < 20; ++i) {
            const double sent = now();
            pop.queue("NOOP");
            pop.status();
            trips.push_back((now() - sent) * 1000);
        }
        std::sort(trips.begin(), trips.end());
        pop.queue("QUIT");
        pop.status();
        std::printf("%.2f\n", trips[trips.size() / 2]);
        return 0;
    }
    const std::string top = " " + std::to_string(lines);
    for (int m = 1; m <= count; ++m)
        pop.queue("TOP " + std::to_string(m) + top);
    int swept = 0;
    for (int m = 1; m <= count; ++m) {
        pop.status();
        pop.body();
        pop.queue("DELE " + std::to_string(m));
        ++swept;
    }
    pop.queue("QUIT");
    for (int m = 1; m <= count + 1; ++m)
        pop.status();
    std::printf("%d %.4f %lld %lld\n", swept, now() - start, pop.received(), pop.sent());
    return 0;
}
