// The server's request parser against POCO's own server request: the same
// bytes, sent on a connection that the client then closes (pausing past the
// receive time-out, for some), give the same requests (method, target,
// version, fields in order, body) and end in the same way, request after
// request. Where POCO cuts a valid head short (a two-byte piece of a line)
// or ends a chunked body quietly where it is broken, the parser reads the
// whole head and breaks the body instead: those rows hold its own outcome.
#include <sys/socket.h>
#include <unistd.h>

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <istream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hosts/http/ServerRequest.h"

namespace {

using Poco::Net::HTTPServerRequest;

// The server's receive time-out where a client pauses.
constexpr auto kReceiveTimeout = std::chrono::milliseconds(100);

void sendAll(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// A connection whose client sends the parts and closes its side. With more
// than one part the first is there before the server reads, and the client
// pauses past the receive time-out before each other part.
struct Connection {
  explicit Connection(const std::vector<std::string>& parts) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    server = Poco::Net::StreamSocket(new Poco::Net::StreamSocketImpl(fds[0]));
    if (parts.size() > 1) sendAll(fds[1], parts.front());
    client = std::thread([fd = fds[1], parts] {
      for (std::size_t i = parts.size() > 1 ? 1 : 0; i < parts.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(kReceiveTimeout * 5);
        sendAll(fd, parts[i]);
      }
      ::shutdown(fd, SHUT_WR);
      char sink[4096];
      while (::recv(fd, sink, sizeof sink, 0) > 0) {
      }
      ::close(fd);
    });
  }
  ~Connection() {
    server.close();
    client.join();
  }

  Poco::Net::StreamSocket server;
  std::thread client;
};

// One request as text: its line, its fields, and its whole body.
std::string describe(HTTPServerRequest& request) {
  std::string text = request.getMethod() + " " + request.getURI() + " " + request.getVersion() + "\n";
  for (const auto& [name, value] : request) text += "  [" + name + "]=[" + value + "]\n";
  std::istream& body = request.stream();
  std::string content((std::istreambuf_iterator<char>(body)), std::istreambuf_iterator<char>());
  text += "  body [" + content + "]" + (body.bad() ? " broken" : "") + "\n";
  return text;
}

// Every request the bytes give, up to the first failure: "end" when the
// client closed between requests, "400" for a malformed one, else the
// exception's name.
std::string parseAll(const std::vector<std::string>& parts, bool ours, std::string& outcomes) {
  Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
  Connection connection(parts);
  Poco::Net::HTTPServerSession session(connection.server, params);
  // After the session, which sets the socket's time-out from the parameters.
  if (parts.size() > 1)
    connection.server.setReceiveTimeout(Poco::Timespan(std::chrono::microseconds(kReceiveTimeout).count()));
  FENU_LocalHttpServer::ConnectionInput input(connection.server);
  std::string text;
  for (int i = 0; i < 10; ++i) {
    Poco::Net::HTTPServerResponseImpl response(session);
    std::string outcome;
    try {
      if (ours) {
        FENU_LocalHttpServer::ServerRequest request(response, input, params);
        text += describe(request);
      } else {
        Poco::Net::HTTPServerRequestImpl request(response, session, params);
        text += describe(request);
      }
      outcomes += "ok ";
      continue;
    } catch (const Poco::Net::NoMessageException&) {
      outcome = "end";
    } catch (const Poco::Net::MessageException&) {
      outcome = "400";
    } catch (const Poco::Exception& e) {
      outcome = e.name();
    }
    outcomes += outcome;
    return text + outcome;
  }
  return text;
}

std::string parseAll(const std::string& bytes, bool ours, std::string& outcomes) {
  return parseAll(std::vector<std::string>{bytes}, ours, outcomes);
}

std::string repeated(std::size_t n, char c = 'a') { return std::string(n, c); }

std::string fields(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "X-" + std::to_string(i) + ": v\r\n";
  return text;
}

TEST(ServerRequest, ParsesAsPocosServerRequestDoes) {
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string post = "POST /p HTTP/1.1\r\nHost: a\r\n";
  // A header line of n bytes, line break included.
  const auto lineOf = [](std::size_t n, const char* end) {
    return "X: " + repeated(n - 3 - std::strlen(end), 'l') + end;
  };
  const struct {
    const char* what;
    std::string bytes;
    const char* outcomes;
    bool asPoco = true;
    const char* shows = "";  // in what the parser gives, where it is not POCO's
  } cases[] = {
      {"nothing", "", "end"},
      {"only blank lines", "\r\n\r\n", "400"},
      {"pipelined", get + "HEAD /b?q=1 HTTP/1.0\r\nHost: b\r\nCookie: x=1\r\nCookie: y=2\r\n\r\n" + get,
       "ok ok ok end"},
      {"bare line feeds", "GET /x HTTP/1.1\nHost: a\n\n" + get, "ok ok end"},
      {"a blank line before the request", "\r\nGET /x HTTP/1.1\r\n\r\n", "400"},
      {"the line's separators", "GET\t/x  \t HTTP/1.1 more words\r\nA:b\r\n\r\n", "ok end"},
      {"the target on the next line", "GET\r\n/x\r\nHTTP/1.1\r\n\r\n", "ok end"},
      {"no version", "GET /x\r\n\r\n" + get, "400"},
      {"a method of 32", repeated(32, 'M') + " / HTTP/1.1\r\n\r\n", "ok end"},
      {"a method of 33", repeated(33, 'M') + " / HTTP/1.1\r\n\r\n", "400"},
      {"a target of 16 KiB", "GET /" + repeated(16383) + " HTTP/1.1\r\n\r\n", "ok end"},
      {"a target past 16 KiB", "GET /" + repeated(16384) + " HTTP/1.1\r\n\r\n", "400"},
      {"a version of 8", "GET / HTTP/1.1\r\n\r\n", "ok end"},
      {"a version of 9", "GET / HTTP/1.11\r\n\r\n", "400"},
      {"the client closes in the line", "GET /ab", "400"},
      {"the client closes in a field", "GET / HTTP/1.1\r\nHo", "400"},
      {"the client closes in a value", "GET / HTTP/1.1\r\nHost: a", "ok end"},
      {"the client closes before the blank line", "GET / HTTP/1.1\r\nHost: a\r\n", "ok end"},
      {"100 fields", "GET / HTTP/1.1\r\n" + fields(100) + "\r\n", "ok end"},
      {"101 fields", "GET / HTTP/1.1\r\n" + fields(101) + "\r\n", "400"},
      {"a name of 256", "GET / HTTP/1.1\r\n" + repeated(256, 'n') + ": v\r\n\r\n", "ok end"},
      {"a name of 257", "GET / HTTP/1.1\r\n" + repeated(257, 'n') + ": v\r\n\r\n", "400"},
      {"a value of 8 KiB", "GET / HTTP/1.1\r\nX: " + repeated(8192) + "\r\n\r\n", "ok end"},
      {"a value past 8 KiB", "GET / HTTP/1.1\r\nX: " + repeated(8193) + "\r\n\r\n", "400"},
      {"folded values", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\t c \r\nY: d\r\n\r\n", "ok end"},
      {"folded past 8 KiB", "GET / HTTP/1.1\r\nX: " + repeated(8000) + "\r\n " + repeated(300) + "\r\n\r\n", "400"},
      {"spaces around values, empty values", "GET / HTTP/1.1\r\nX:  \t a b \t \r\nY:\r\nZ: \r\n Name : v\r\n\r\n",
       "ok end"},
      {"a line without a colon", "GET / HTTP/1.1\r\njunk here\r\nX: y\r\n\r\n", "ok end"},
      {"a one-byte line is passed over", "GET / HTTP/1.1\r\nA: b\r\nx\nX: y\r\n\r\n", "ok end", false, "  [X]=[y]\n"},
      {"a carriage return in a value", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", "400"},
      {"a carriage return opens the blank line", "GET / HTTP/1.1\r\nX: a\r\n\r junk\n" + get, "ok ok end"},
      {"encoded words", "GET / HTTP/1.1\r\nX: =?UTF-8?Q?caf=C3=A9?= and =?ISO-8859-1?B?Y2Fm6Q==?=\r\n\r\n", "ok end"},
      {"0xFF ends a piece", "GET /a\xff b HTTP/1.1\r\n\xffX: y\r\n\r\n" + get, "ok 400"},
      {"0xFF opens the request", "\xffGET / HTTP/1.1\r\n\r\n", "end"},
      {"bytes past ASCII", "GET /\xff\x01 HTTP/1.1\r\nX\xfe: \xff\x80\r\n\r\n", "ok end"},
      {"lines about the piece size",
       "GET / HTTP/1.1\r\n" + lineOf(4091, "\r\n") + lineOf(4092, "\r\n") + lineOf(4093, "\r\n") +
           lineOf(4094, "\r\n") + "\r\n" + get,
       "ok ok end", false, "  [X]=[lll"},
      {"a line's last piece of two bytes", "GET / HTTP/1.1\r\n" + lineOf(4094, "\n") + "Y: z\r\n\r\n" + get,
       "ok ok end", false, "  [Y]=[z]\n"},
      {"a body by length, then the next request", post + "Content-Length: 5\r\n\r\nhello" + get, "ok ok end"},
      {"a body shorter than its length", post + "Content-Length: 9\r\n\r\nhello", "ok end"},
      {"a negative length", post + "Content-Length: -4\r\n\r\n" + get, "ok ok end"},
      {"a malformed length", post + "Content-Length: 12abc\r\n\r\n", "Syntax error"},
      {"a body up to the close", post + "\r\nall of it\r\n\r\n", "ok end"},
      {"no body for a GET without a length", "DELETE / HTTP/1.1\r\n\r\n" + get, "ok ok end"},
      {"chunks, then the next request",
       post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n  A \r\n0123456789\r\n0\r\n\r\n" +
           get,
       "ok ok end"},
      {"chunks before a length", post + "Content-Length: 3\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       "ok end"},
      {"trailers after the last chunk",
       post + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX: t\r\nY: u\r\n\r\n" + get, "ok ok end", false,
       "  body [a]\nGET /"},
      {"101 trailer fields", post + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n" + fields(101) + "\r\n", "400",
       false},
      {"the client closes after the last chunk", post + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n", "ok end"},
      {"a malformed chunk size", post + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\nzz\r\n\r\n" + get, "400", false},
      {"a chunk size of nine digits", post + "Transfer-Encoding: chunked\r\n\r\n000000001\r\na\r\n0\r\n\r\n", "400",
       false},
      {"the client closes in a chunk", post + "Transfer-Encoding: chunked\r\n\r\n9\r\nabc", "400", false},
      {"the client closes before the last chunk", post + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n", "400", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string pocos;
    std::string ours;
    const std::string parsed = parseAll(c.bytes, true, ours);
    if (c.asPoco) {
      EXPECT_EQ(parsed, parseAll(c.bytes, false, pocos));
    }
    EXPECT_EQ(ours, c.outcomes);
    EXPECT_NE(parsed.find(c.shows), std::string::npos) << parsed.substr(0, 400);
  }
}

// A client that pauses past the receive time-out: in the request line the
// pause reads as its end, in the fields it is thrown.
TEST(ServerRequest, PausesPastTheReceiveTimeOutEndAsPocosServerRequestEnds) {
  const struct {
    const char* what;
    std::vector<std::string> parts;
    const char* outcomes;
  } cases[] = {
      {"in the first line", {"GET /abc", " HTTP/1.1\r\n\r\n"}, "Net Exception"},
      {"in a target longer than a piece", {"GET /" + repeated(5000), " HTTP/1.1\r\n\r\n"}, "400"},
      {"in the fields", {"GET / HTTP/1.1\r\nHost: a\r\n", "\r\n"}, "Timeout"},
      {"in a body", {"POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", "cd"}, "Timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string pocos;
    std::string ours;
    const std::string expected = parseAll(c.parts, false, pocos);
    EXPECT_EQ(parseAll(c.parts, true, ours), expected);
    EXPECT_EQ(ours, c.outcomes);
  }
}

// Whether the bytes hold what POCO reads differently: a piece of two bytes
// that is no blank line (a one-byte line, the tail of a line longer than a
// piece or after a 0xFF) ends its head, and a chunked body ends quietly
// where it is broken.
bool pocoMayCutIt(const std::string& bytes) {
  if (bytes.find('\xff') != std::string::npos || bytes.find("hunked") != std::string::npos) return true;
  std::size_t lineStart = 0;
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', lineStart)) {
    const std::size_t length = at - lineStart;
    // Pieces of 4092 bytes: a line whose last piece is one byte and its
    // line feed.
    if (length % 4092 == 1 && !(length == 1 && bytes[lineStart] == '\r')) return true;
    lineStart = at + 1;
  }
  return false;
}

// Requests near the limits and the piece size, with a few bytes changed,
// put in or taken out (line breaks, spaces, colons, 0xFF, NUL...), mostly
// near their end.
TEST(ServerRequest, ParsesChangedRequestsAsPocosServerRequestDoes) {
  const std::string seeds[] = {
      "GET /a?b=c HTTP/1.1\r\nHost: a\r\nCookie: x=1\r\n\r\n",
      "POST /p HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.0\r\n\r\n",
      "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;x\r\nabc\r\n0\r\n\r\nGET / "
      "HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nX: a\r\n b\r\n\tc\r\nY:  =?UTF-8?Q?a=41?= \r\n\r\n",
      "GET / HTTP/1.1\r\nX: " + repeated(4087) + "\r\nY: " + repeated(4088) + "\r\n\r\nGET / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nX: " + repeated(8191) + "\r\n ccc\r\n\r\n",
      "GET /" + repeated(16383) + " HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\n" + fields(100) + "\r\n",
      "GET / HTTP/1.1\r\n" + repeated(256, 'n') + ":v\r\n\r\n",
  };
  const char bytes[] = {'\r', '\n', ' ', '\t', ':', '\xff', '\x80', 'a', '0', ';', '=', '?', '\0', '/'};
  unsigned state = 12345;
  const auto draw = [&state](std::size_t n) {
    state = state * 1103515245u + 12345u;
    return static_cast<std::size_t>((state >> 8) % n);
  };
  for (int i = 0; i < 400; ++i) {
    std::string request = seeds[draw(std::size(seeds))];
    const bool nearEnd = draw(2) == 0;
    for (std::size_t changes = 1 + draw(4); changes > 0; --changes) {
      const std::size_t at =
          nearEnd ? request.size() - 1 - draw(std::min<std::size_t>(40, request.size())) : draw(request.size());
      switch (draw(3)) {
        case 0:
          request[at] = bytes[draw(sizeof bytes)];
          break;
        case 1:
          request.insert(at, 1, bytes[draw(sizeof bytes)]);
          break;
        default:
          request.erase(at, 1);
          break;
      }
    }
    std::string pocos;
    std::string ours;
    const std::string parsed = parseAll(request, true, ours);
    if (!pocoMayCutIt(request)) {
      ASSERT_EQ(parsed, parseAll(request, false, pocos)) << ::testing::PrintToString(request);
    }
  }
}

}  // namespace
