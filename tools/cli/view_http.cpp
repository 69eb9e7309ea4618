// view_http.cpp -- the HTTP/1.1 server of "nerita view" (see view_http.h).
//
// Every connection gets a thread that reads one request (16 KiB of headers
// at most, five seconds to send them), calls the handler under a lock (the
// handler uses one SQLite connection) and closes.  SIGINT and SIGTERM stop
// the accept loop; serve() returns once the open connections are done.
#include "tools/cli/view_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "tools/cli/support.h"

namespace nerita::cli::http {
namespace {

// Written by the signal handler and polled by serve(). The type is one that a handler may portably
// assign to.
volatile sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

// Compared before each read, so the text held can pass this by at most one read buffer.
constexpr size_t kMaxHeader = 16 * 1024;

// Answers -1 for a character that is not a hex digit, which decode() uses to spot a malformed
// escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; in a query '+' is a space.  A malformed escape is kept
// as it stands.
std::string decode(const std::string &s, bool query) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        // Both digits must lie inside the string, so a trailing "%4" is copied as it is. "%2C"
        // gives 2 * 16 + 12 = 44, a comma. The output is not decoded again: "%252C" ends as "%2C".
        if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out += char(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else if (query && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Parses the request line and the Host header; false for anything that is
// not a well-formed HTTP/1.x request.
bool parse_request(const std::string &head, Request *r, std::string *host) {
    const size_t eol = head.find("\r\n");
    const std::string line = head.substr(0, eol);
    // The first and the last space delimit the target, so a space within it stays part of it. A
    // line with fewer than two spaces is refused.
    const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return false;
    if (line.compare(sp2 + 1, 7, "HTTP/1.") != 0) return false;
    r->method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (target.empty() || target[0] != '/') return false;
    const size_t q = target.find('?');
    r->path = decode(target.substr(0, q), false);
    if (q != std::string::npos) {
        const std::string query = target.substr(q + 1);
        size_t start = 0;
        // The query is split before decoding, so an encoded & or = stays inside its value. "a=1&b"
        // gives a the value 1 and b an empty one; empty pairs are skipped, and a repeated name
        // keeps its last value.
        while (start <= query.size()) {
            size_t amp = query.find('&', start);
            if (amp == std::string::npos) amp = query.size();
            const std::string pair = query.substr(start, amp - start);
            const size_t eq = pair.find('=');
            if (!pair.empty())
                r->query[decode(pair.substr(0, eq), true)] =
                    eq == std::string::npos ? "" : decode(pair.substr(eq + 1), true);
            start = amp + 1;
        }
    }
    size_t pos = eol;
    while (pos != std::string::npos && pos + 2 < head.size()) {
        const size_t next = head.find("\r\n", pos + 2);
        const std::string header = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        const size_t colon = header.find(':');
        if (colon != std::string::npos && lower(header.substr(0, colon)) == "host") {
            *host = header.substr(colon + 1);
            host->erase(0, host->find_first_not_of(" \t"));
            host->erase(host->find_last_not_of(" \t") + 1);
        }
        pos = next;
    }
    return true;
}

const char *reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 431: return "Request Header Fields Too Large";
        default: return "Internal Server Error";
    }
}

void send_all(int fd, const std::string &data) {
    size_t off = 0;
    while (off < data.size()) {
        // MSG_NOSIGNAL makes a closed connection an error return instead of a SIGPIPE, which would
        // end the whole program. send may take only part of the data, so the loop goes on from
        // off.
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        off += size_t(n);
    }
}

void answer(int fd, const Response &r, bool head_only) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    out += "Content-Type: " + r.type + "\r\n";
    // A HEAD answer states the length of the body it leaves out, as a GET would.
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    if (!head_only) out += r.body;
    send_all(fd, out);
}

// Serves one request on fd and leaves closing it to the thread in serve(). Refusals are answered
// before the lock is taken, so they never wait for a running query.
void handle_connection(int fd, int port, const std::function<Response(const Request &)> &handler, std::mutex &lock) {
    // The limit applies to each recv or send call. When it expires recv returns -1, and the
    // connection ends without an answer.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kMaxHeader) {
            answer(fd, text_response(431, "request headers too large\n"), false);
            return;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        head.append(buf, size_t(n));
    }
    Request request;
    std::string host;
    // The added 2 keeps the line break after the last header, which parse_request() relies on to
    // find the end of the request line when no headers follow.
    if (!parse_request(head.substr(0, head.find("\r\n\r\n") + 2), &request, &host)) {
        answer(fd, text_response(400, "bad request\n"), false);
        return;
    }
    // Only pages served from this address may ask (a page elsewhere whose
    // name was made to resolve to 127.0.0.1 sends its own host name).
    const std::string port_text = ":" + std::to_string(port);
    if (host != "127.0.0.1" + port_text && host != "localhost" + port_text) {
        answer(fd, text_response(403, "unexpected Host header\n"), false);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        answer(fd, text_response(405, "only GET is served\n"), false);
        return;
    }
    Response response;
    {
        // Held for the handler alone. Sending happens after it is released, so a slow client does
        // not hold up the other requests.
        std::lock_guard<std::mutex> guard(lock);
        try {
            response = handler(request);
        } catch (const std::exception &e) {
            // An exception that left this detached thread would terminate the program, so it is
            // turned into an answer here.
            response = text_response(500, std::string(e.what()) + "\n");
        }
    }
    answer(fd, response, request.method == "HEAD");
}

}  // namespace

Response text_response(int status, const std::string &text) { return {status, "text/plain; charset=utf-8", text}; }

int listen_loopback(int port, int *fd_out) {
    // Checked before the conversion to 16 bits, where 65537 would silently become port 1.
    if (port < 0 || port > 65535) throw Failure("--port must be between 0 and 65535");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Failure(std::string("cannot open a socket: ") + std::strerror(errno));
    const int one = 1;
    // Lets the viewer restart on the same port while connections of an earlier run are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        // Taken before close(), which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw Failure("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    socklen_t len = sizeof addr;
    // Reads back the port actually bound, which differs from the one asked for when that was 0.
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *fd_out = fd;
    return ntohs(addr.sin_port);
}

// Takes over fd and closes it. The connection threads hold references to the locals and to
// handler, so this must not return while one of them is still running.
void serve(int fd, int port, const std::function<Response(const Request &)> &handler) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::mutex lock;
    std::mutex count_lock;
    std::condition_variable idle;
    int open_connections = 0;
    while (!g_stop) {
        pollfd p{fd, POLLIN, 0};
        // The timeout bounds the wait to half a second when a signal arrives just before poll
        // starts or is delivered to another thread. An interrupted poll returns -1 and leads back
        // to the g_stop test.
        const int ready = ::poll(&p, 1, 500);
        if (ready <= 0) continue;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        {
            std::lock_guard<std::mutex> guard(count_lock);
            // Counted before the thread starts; otherwise the wait below could see zero while a
            // connection was still about to begin.
            open_connections++;
        }
        std::thread([client, port, &handler, &lock, &count_lock, &idle, &open_connections] {
            handle_connection(client, port, handler, lock);
            ::close(client);
            std::lock_guard<std::mutex> guard(count_lock);
            // Notifying under the lock keeps serve() from returning, and destroying idle, while
            // the call is still in progress.
            if (--open_connections == 0) idle.notify_all();
        }).detach();
    }
    ::close(fd);
    std::unique_lock<std::mutex> guard(count_lock);
    idle.wait(guard, [&] { return open_connections == 0; });
}

// Answers the resolved path of a regular file below root, or an empty string for anything else.
// The name is checked as text first, then the file it really leads to.
std::string file_under(const std::string &root, const std::string &relative) {
    if (relative.empty() || relative.size() > 512) return "";
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        const std::string segment = relative.substr(start, slash - start);
        // Refuses empty segments, as in "/a", "a//b" or "a/", and those made of dots alone, such
        // as "..". A name like "ol.js" passes.
        if (segment.empty() || segment.find_first_not_of(".") == std::string::npos) return "";
        for (char c : segment)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return "";
        start = slash + 1;
    }
    char real_root[PATH_MAX], real_file[PATH_MAX];
    if (!::realpath(root.c_str(), real_root)) return "";
    const std::string path = std::string(real_root) + "/" + relative;
    if (!::realpath(path.c_str(), real_file)) return "";
    // The closing slash matters: without it /srv/page would also match /srv/page2/x. Both sides
    // are resolved, so a symbolic link that leads out of root fails here.
    const std::string inside = std::string(real_root) + "/";
    if (std::strncmp(real_file, inside.c_str(), inside.size()) != 0) return "";
    struct stat st;
    // Directories and special files are turned away, so the caller only opens something it can
    // read to an end.
    if (::stat(real_file, &st) != 0 || !S_ISREG(st.st_mode)) return "";
    return real_file;
}

std::string content_type(const std::string &path) {
    static const std::pair<const char *, const char *> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".map", "application/json"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
    };
    // Compares the end of the path, case included. The nosniff header sent by answer() makes
    // browsers refuse a script whose type is wrong, so a new kind of script file needs an entry
    // here.
    for (const auto &[ext, type] : kTypes) {
        const size_t n = std::strlen(ext);
        if (path.size() >= n && path.compare(path.size() - n, n, ext) == 0) return type;
    }
    return "application/octet-stream";
}

}  // namespace nerita::cli::http
