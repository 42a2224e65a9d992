// What another local user can do to the suite's files and sockets: the secrets test runs this as
// "nobody" and reads what it prints.
//
//     secret_prober connect PATH MESSAGE   connects to the Unix socket PATH; prints "refused ERRNO"
//                                          or "connected", then sends MESSAGE ("\n" for a line end)
//                                          and prints "answer BYTES" or "no answer"
//     secret_prober open PATH              opens PATH for reading; prints "opened" or "refused ERRNO"
//     secret_prober read FOLDER STOPFILE   until STOPFILE exists, opens for reading every file of
//                                          FOLDER named POP3.ini or .POP3.ini.*; prints
//                                          "tries N opened M" (M names of files it could open follow)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int connectTo(const char* path, const char* message)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::printf("refused %s\n", strerrorname_np(errno));
        return 0;
    }
    std::printf("connected\n");
    std::string bytes;
    for (const char* p = message; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'n') {
            bytes += '\n';
            ++p;
        } else {
            bytes += *p;
        }
    }
    (void)!::write(fd, bytes.data(), bytes.size());
    std::string answer;
    pollfd waiting{fd, POLLIN, 0};
    char buffer[256];
    while (::poll(&waiting, 1, 1500) > 0) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, size_t(got));
    }
    if (answer.empty())
        std::printf("no answer\n");
    else
        std::printf("answer %s\n", answer.c_str());
    ::close(fd);
    return 0;
}

int readStore(const char* folder, const char* stopFile)
{
    long tries = 0;
    std::set<std::string> opened;
    struct stat info {};
    while (::stat(stopFile, &info) != 0) {
        DIR* dir = ::opendir(folder);
        if (!dir) {
            ++tries; // the folder itself is closed: nothing in it can be read
            ::usleep(200);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "POP3.ini" && name.rfind(".POP3.ini.", 0) != 0)
                continue;
            ++tries;
            const std::string path = std::string(folder) + "/" + name;
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0) {
                opened.insert(name);
                ::close(fd);
            }
        }
        ::closedir(dir);
    }
    std::printf("tries %ld opened %zu\n", tries, opened.size());
    for (const std::string& name : opened)
        std::printf("%s\n", name.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A listener that drops the connection must not end the prober before it has told so.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 4 && std::strcmp(argv[1], "connect") == 0)
        return connectTo(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "open") == 0) {
        const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            std::printf("refused %s\n", strerrorname_np(errno));
        else
            std::printf("opened\n");
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "read") == 0)
        return readStore(argv[2], argv[3]);
    std::fprintf(stderr, "usage: secret_prober connect PATH MESSAGE | open PATH | read FOLDER STOPFILE\n");
    return 2;
}
