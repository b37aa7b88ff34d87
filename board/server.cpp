// server.cpp -- connections on Boost.Beast: header and body limits, and a timeout on every read and write
#include "server.h"

#include <sys/resource.h>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>

#include <cstdio>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "board_limits.h"
#include "stream_feed.h"

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket&& socket, Board& board, const ServerSettings& settings)
        : stream(std::move(socket)), board(board), settings(settings) {
        boost::system::error_code ec;
        auto endpoint = stream.socket().remote_endpoint(ec);
        if (!ec)
            peer = endpoint.address().to_string();
    }

    void start() {
        net::dispatch(stream.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

  private:
    void readHeader() {
        parser.emplace();
        parser->header_limit(MaxHeaderBytes);
        // The body's limit is set once the header has been screened; until then any declared
        // length passes the parser, so the rate is checked before the size.
        parser->body_limit(UINT64_MAX);
        stream.expires_after(settings.readTimeout);
        http::async_read_header(stream, buffer, *parser,
                                [self = shared_from_this()](beast::error_code ec, size_t) {
                                    self->onHeader(ec);
                                });
    }

    void onHeader(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            Response res{http::status::request_header_fields_too_large, 11};
            res.set(http::field::content_type, "application/json");
            res.body() = "{\"error\":\"the request's header is larger than 8 KiB\"}\n";
            return send(std::move(res), true);
        }
        if (ec)
            return close();
        if (auto refusal = board.screen(parser->get().base(), peer))
            return send(std::move(*refusal), true);
        if (parser->is_done())
            return onRequest();
        parser->body_limit(settings.maxBodyBytes);
        // The body has a ceiling of its own: a client that drips it is dropped as one that
        // drips its header.
        stream.expires_after(settings.readTimeout);
        http::async_read(stream, buffer, *parser,
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             self->onBody(ec);
                         });
    }

    void onBody(beast::error_code ec) {
        if (ec == http::error::body_limit)
            return send(board.tooLarge(parser->get().base()), true);
        if (ec)
            return close();
        onRequest();
    }

    void onRequest() {
        Request request = parser->release();
        bool keepAlive = request.keep_alive();
        bool head = request.method() == http::verb::head;
        // No read runs while the answer is made (which may take a verify): the timer waits.
        stream.expires_never();
        if (board.isStream(request)) {
            auto answer = board.stream(request);
            if (auto* refusal = std::get_if<Response>(&answer))
                return send(std::move(*refusal), !keepAlive, head);
            return startStream(std::get<std::shared_ptr<StreamFeed>>(std::move(answer)));
        }
        board.handle(std::move(request), [self = shared_from_this(), keepAlive, head](Response res) {
            net::post(self->stream.get_executor(),
                      [self, keepAlive, head, res = std::move(res)]() mutable {
                          self->send(std::move(res), !keepAlive, head);
                      });
        }, peer);
    }

    // A streamed answer: the header, then the feed's events as they come, until the feed ends,
    // the watcher goes (a read that ends), or a write outlasts its timeout (the feed is dropped).
    void startStream(std::shared_ptr<StreamFeed> f) {
        feed = std::move(f);
        unwritten = feed->header();
        watchForClose();
        std::weak_ptr<Session> weak = shared_from_this();
        feed->attach([weak] {
            if (auto self = weak.lock())
                net::post(self->stream.get_executor(), [self] { self->pump(); });
        });
    }

    void pump() {
        if (writing || streamClosed)
            return;
        StreamFeed::Taken taken = feed->take();
        if (taken.dropped)
            return endStream();
        unwritten += taken.bytes;
        if (unwritten.empty()) {
            if (taken.last)
                endStream();
            return;
        }
        writing = true;
        outgoing = std::move(unwritten);
        unwritten.clear();
        stream.expires_after(WriteTimeout);
        net::async_write(stream, net::buffer(outgoing),
                         [self = shared_from_this(), last = taken.last](beast::error_code ec, size_t) {
                             self->writing = false;
                             self->stream.expires_never();
                             if (ec || last)
                                 return self->endStream();
                             self->pump();
                         });
    }

    void watchForClose() {
        scratch.resize(4096);
        stream.async_read_some(net::buffer(scratch), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->endStream();
            self->watchForClose();
        });
    }

    void endStream() {
        if (streamClosed)
            return;
        streamClosed = true;
        feed->cancel();
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream.close();
    }

    // A HEAD answer has the length of its GET answer and no body.
    void send(Response res, bool closeAfter, bool head = false) {
        res.keep_alive(!closeAfter);
        res.prepare_payload();
        if (head)
            res.body().clear();
        response = std::make_shared<Response>(std::move(res));
        stream.expires_after(WriteTimeout);
        http::async_write(stream, *response,
                          [self = shared_from_this(), closeAfter](beast::error_code ec, size_t) {
                              self->response.reset();
                              if (ec || closeAfter)
                                  return self->close();
                              self->readHeader();
                          });
    }

    // Ends the connection. What the client is still sending (a body refused unread) is read and
    // dropped for a while first: closing with unread bytes would reset the connection, and the
    // reset can throw away the refusal before the client reads it.
    void close() {
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream.expires_after(settings.readTimeout);
        drain();
    }

    void drain() {
        scratch.resize(64 * 1024);
        stream.async_read_some(net::buffer(scratch),
                               [self = shared_from_this()](beast::error_code ec, size_t n) {
                                   self->drained += n;
                                   if (ec || self->drained > MaxDrainBytes) {
                                       self->stream.close();
                                       return;
                                   }
                                   self->drain();
                               });
    }

    static constexpr size_t MaxDrainBytes = 8u << 20;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    std::shared_ptr<Response> response;
    std::shared_ptr<StreamFeed> feed;
    std::string unwritten;
    std::string outgoing;
    bool writing = false;
    bool streamClosed = false;
    Board& board;
    const ServerSettings& settings;
    std::string peer; // only for the rate limit, held while the connection lasts
    std::vector<char> scratch;
    size_t drained = 0;
};

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(net::io_context& ioc, tcp::acceptor& acceptor, Board& board, const ServerSettings& settings)
        : ioc(ioc), acceptor(acceptor), board(board), settings(settings), pause(ioc) {}

    void accept() {
        acceptor.async_accept(net::make_strand(ioc),
                              [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                                  if (!self->acceptor.is_open())
                                      return;
                                  if (ec) {
                                      // Out of descriptors, most likely: wait for connections to
                                      // end rather than spin on the error.
                                      self->pause.expires_after(std::chrono::milliseconds(50));
                                      self->pause.async_wait([self](beast::error_code) { self->accept(); });
                                      return;
                                  }
                                  std::make_shared<Session>(std::move(socket), self->board, self->settings)
                                      ->start();
                                  self->accept();
                              });
    }

  private:
    net::io_context& ioc;
    tcp::acceptor& acceptor;
    Board& board;
    const ServerSettings& settings;
    net::steady_timer pause;
};

} // namespace

int serve(Board& board, VerifyPool& pool, const ServerSettings& settings) {
    // Every connection is a descriptor: take all the system allows this process.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    net::io_context ioc(settings.threads);
    beast::error_code ec;
    auto address = net::ip::make_address(settings.host, ec);
    if (ec) {
        std::fprintf(stderr, "rockblast-board: %s is not an IP address\n", settings.host.c_str());
        return 2;
    }
    tcp::endpoint endpoint(address, settings.port);
    tcp::acceptor acceptor(ioc);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        std::fprintf(stderr, "rockblast-board: cannot listen on %s:%u: %s\n", settings.host.c_str(),
                     settings.port, ec.message().c_str());
        return 1;
    }
    auto bound = acceptor.local_endpoint();
    std::string shown = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                                : bound.address().to_string();
    std::printf("rockblast-board: listening on http://%s:%u/\n", shown.c_str(), bound.port());
    std::fflush(stdout);

    auto listener = std::make_shared<Listener>(ioc, acceptor, board, settings);
    listener->accept();
    net::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code, int) {
        acceptor.close();
        ioc.stop();
    });
    std::vector<std::thread> threads;
    for (int i = 1; i < settings.threads; ++i)
        threads.emplace_back([&ioc] { ioc.run(); });
    ioc.run();
    for (std::thread& t : threads)
        t.join();
    pool.shutdown();
    return 0;
}
