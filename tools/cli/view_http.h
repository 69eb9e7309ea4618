// view_http.h -- the small HTTP/1.1 server behind "nerita view": one
// listening socket on 127.0.0.1, GET requests only, one answer per
// connection (Connection: close), a handler called under one lock.
#ifndef NERITA_TOOLS_CLI_VIEW_HTTP_H
#define NERITA_TOOLS_CLI_VIEW_HTTP_H

#include <functional>
#include <map>
#include <string>

namespace nerita::cli::http {

struct Request {
    std::string method;
    std::string path;                          // percent-decoded, without the query
    std::map<std::string, std::string> query;  // percent-decoded names and values
};

struct Response {
    int status = 200;
    std::string type = "text/plain; charset=utf-8";
    std::string body;
};

Response text_response(int status, const std::string &text);

// Opens 127.0.0.1:port (0 picks a free port) and answers the port bound.
int listen_loopback(int port, int *fd_out);

// Serves fd until SIGINT or SIGTERM arrives; handler runs for every parsed
// GET request whose Host header names the loopback address.
void serve(int fd, int port, const std::function<Response(const Request &)> &handler);

// The file under root that a request path names, or "" when there is none:
// the path's segments may hold letters, digits, '-', '_' and '.', never a
// segment of dots alone, and the file (after its links are followed) must be
// a regular file inside root.
std::string file_under(const std::string &root, const std::string &relative);

// A MIME type from a file name's extension.
std::string content_type(const std::string &path);

}  // namespace nerita::cli::http

#endif
