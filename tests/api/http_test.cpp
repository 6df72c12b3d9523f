// The HTTP layer against the in-process fake site: reply heads, failures told
// apart, redirects and the sensitive header, the abort flag, streamed bodies.

#include "api/http.h"
#include "api/site_error.h"
#include "api/transfer.h"
#include "fake_site/fake_site.h"
#include "support/test_files.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace vmq::http {
namespace {

using test::Call;
using test::FakeSite;
using test::Fault;
using test::Reply;

class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        site.route("GET", "/hello", [](const Call&) { return Reply::text("hello world"); });
        site.route("POST", "/echo",
                   [](const Call& call) { return Reply::text(call.logged.method + " " + call.logged.body); });
    }

    Request get(const std::string& path) {
        Request r;
        r.url = site.origin() + path;
        return r;
    }

    FakeSite site;
    Client client;
};

// The header lookup ignores case, and head.url holds the address that answered, which without a
// redirect is the one asked for.
TEST_F(HttpTest, ReadsStatusReasonHeadersAndBody) {
    auto reply = client.fetch(get("/hello"));
    ASSERT_TRUE(reply.ok()) << reply.failure().detail;
    EXPECT_EQ(reply->head.status, 200);
    EXPECT_EQ(reply->head.reason, "OK");
    EXPECT_EQ(reply->head.header("CONTENT-TYPE"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply->body, "hello world");
    EXPECT_EQ(reply->head.url, site.origin() + "/hello");
}

// The reason phrase is the server's own, also when empty or for an unlisted code.
TEST_F(HttpTest, KeepsTheServersReasonPhrase) {
    struct Row {
        int status;
        std::optional<std::string> reason;
        std::string expected;
    } rows[] = {
        {401, std::nullopt, "Unauthorized"},
        {503, "Down For Maintenance", "Down For Maintenance"},
        {499, "", ""},
        {418, "Short And Stout", "Short And Stout"},
    };
    // Each new fault takes the place of the one set for the same method and path in the round
    // before. A row without a reason gets the fake site's standard phrase for its code, while an
    // empty one is sent as empty.
    for (const auto& row : rows) {
        site.set_fault("GET", "/hello", {.status = row.status, .reason = row.reason});
        auto reply = client.fetch(get("/hello"));
        ASSERT_TRUE(reply.ok()) << row.status;
        EXPECT_EQ(reply->head.status, row.status);
        EXPECT_EQ(reply->head.reason, row.expected) << row.status;
    }
}

TEST_F(HttpTest, SendsQueryPairsFormEncodedAfterTheAddress) {
    auto r = get("/hello");
    r.query = {{"platform", "pc & mac"}, {"a+b", "ü/?"}};
    ASSERT_TRUE(client.fetch(r).ok());
    // Names are encoded like values, so "a+b" turns into a%2Bb and can't be read back as "a b".
    EXPECT_EQ(site.requests().back().target, "/hello?platform=pc+%26+mac&a%2Bb=%C3%BC%2F%3F");
}

TEST_F(HttpTest, PostsTheBodyBytesWithItsHeaders) {
    Request r;
    r.method = "POST";
    r.url = site.origin() + "/echo";
    r.body = R"({"a":1})";
    r.headers = {{"content-type", "application/json"}};
    auto reply = client.fetch(r);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->body, R"(POST {"a":1})");
    // Copied out of the log before its headers are looked up. libcurl can add an Expect header to
    // a post by itself, and the client must send neither that nor a user agent.
    const auto logged = site.requests().back();
    EXPECT_EQ(logged.header("content-type"), "application/json");
    EXPECT_FALSE(logged.header("expect").has_value());
    EXPECT_FALSE(logged.header("user-agent").has_value());
}

// A POST without a body (the pairing start) names no content type: libcurl's
// form type is not added, and a caller's own type is kept as given.
TEST_F(HttpTest, ContentTypeOnlyWhenTheCallerGivesOne) {
    struct Row {
        std::optional<std::string> body;
        std::vector<Header> headers;
        std::optional<std::string> sent_type;
    } rows[] = {
        {std::nullopt, {}, std::nullopt},
        {"", {}, std::nullopt},
        {R"({"a":1})", {{"Content-Type", "application/json"}}, "application/json"},
    };
    // A missing body and an empty one must behave alike, which is why both have a row. Comparing
    // optionals also tells an absent header from one sent with an empty value.
    for (const auto& row : rows) {
        Request r;
        r.method = "POST";
        r.url = site.origin() + "/echo";
        r.body = row.body;
        r.headers = row.headers;
        ASSERT_TRUE(client.fetch(r).ok());
        EXPECT_EQ(site.requests().back().header("content-type"), row.sent_type) << row.body.value_or("none");
    }
}

// A header value with a line break would split the request; nothing is sent.
TEST_F(HttpTest, RefusesHeaderValuesWithControlCharacters) {
    // Covers line feed, carriage return, NUL and DEL. The NUL value is built with its length of 3,
    // since a plain literal would stop at "a" and test nothing.
    for (const std::string& value :
         std::vector<std::string>{"abc\ndef", "abc\rdef", std::string("a\0b", 3), "a\x7f"}) {
        auto r = get("/hello");
        r.headers = {{"authorization", "Bearer " + value, true}};
        auto reply = client.fetch(r);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.failure().kind, FailureKind::build);
    }
    // A tab is the control character that stays allowed in a header value.
    auto r = get("/hello");
    r.headers = {{"x-tab", "a\tb"}};
    EXPECT_TRUE(client.fetch(r).ok());
    // Only the tab request is in the log, which proves that the four refused ones never left the
    // client.
    EXPECT_EQ(site.requests().size(), 1u);
}

TEST_F(HttpTest, TellsConnectionFailuresFromBrokenReplies) {
    int closed_port = 0;
    {
        // A site that is started and destroyed again gives a port where nothing listens any more,
        // so connecting to it is refused.
        FakeSite gone;
        closed_port = gone.port();
    }
    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
    auto refused = client.fetch(r);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().kind, FailureKind::send);
    EXPECT_TRUE(refused.failure().connect);
    EXPECT_FALSE(refused.failure().timed_out);
    EXPECT_EQ(refused.failure().address, r.url);

    // Here the connection is made and then closed without a reply. The kind is still `send`, and
    // only the `connect` flag tells this from the refused port above.
    site.set_fault("GET", "/hello", {.close = true});
    auto closed = client.fetch(get("/hello"));
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.failure().kind, FailureKind::send);
    EXPECT_FALSE(closed.failure().connect);

    // Four of the eleven body bytes arrive. The head was complete by then, so the failure counts
    // as one of the body.
    site.set_fault("GET", "/hello", {.truncate = 4});
    auto cut = client.fetch(get("/hello"));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.failure().kind, FailureKind::body);
}

// Answers every connection with `reply` and closes it, for replies no HTTP server sends.
class RawServer {
  public:
    explicit RawServer(std::string reply) : reply_(std::move(reply)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        // The port was left at 0, so the system picked a free one; getsockname reads it back. This
        // happens before the thread starts, and url() depends on it.
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread serves one connection and ends, so a server object is good for a single
        // request.
        thread_ = std::thread([this] {
            const int peer = accept(listener_, nullptr, nullptr);
            if (peer < 0)
                return;
            std::string head;
            char c = 0;
            // The request is read up to its blank line before the reply goes out. Closing a socket
            // with unread input can reset the connection, and the client could then lose the reply
            // and see another failure.
            while (head.find("\r\n\r\n") == std::string::npos && read(peer, &c, 1) == 1)
                head += c;
            (void)!write(peer, reply_.data(), reply_.size());
            close(peer);
        });
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    ~RawServer() {
        // Shutting the listener down wakes an accept that is still waiting, so join can't hang
        // when no client ever came. The descriptor is closed only after the join because the
        // thread uses it until then.
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

  private:
    std::string reply_;
    // Opened by this initialiser, so the socket exists before the constructor's body binds it and
    // starts the thread.
    int listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int port_ = 0;
    std::thread thread_;
};

// A reply that is not HTTP was still a request sent: a send failure with its
// address, never the error of a request that could not be built.
TEST(HttpRawReply, ReplyThatIsNotHttpIsASendFailure) {
    // One reply has no status line at all; the other two have one, but with codes below 100, which
    // are not valid HTTP statuses.
    for (const char* reply :
         {"hello from an HTTP/0.9 server\n", "HTTP/1.1 099 Low\r\n\r\nbody", "HTTP/1.1 000 Zero\r\n\r\n"}) {
        RawServer server(reply);
        Request r;
        r.url = server.url();
        Client client;
        auto answer = client.fetch(r);
        ASSERT_FALSE(answer.ok()) << reply;
        EXPECT_EQ(answer.failure().kind, FailureKind::send) << reply << ": " << answer.failure().detail;
        EXPECT_EQ(answer.failure().address, r.url) << reply;
        // The message carries the address alone. The finer cause stays in `detail`, which is
        // printed above when the kind is wrong.
        EXPECT_EQ(transport_error(answer.failure()).message(),
                  "error sending request for url (" + r.url + ")")
            << reply;
    }
}

// Sets an environment variable for one scope, then puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The value is copied at once, because the pointer from getenv may become invalid when
        // setenv changes the variable. An unset variable leaves old_ empty, and the destructor
        // then unsets it again instead of setting it to "".
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Kept as a pointer, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Through an HTTPS proxy, the proxy's "200 Connection established" is not the
// site's reply: a tunnel that breaks before the site answers is a failed
// connection, not a broken body.
TEST(HttpProxy, TunnelHeadIsNotTheReply) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Plays the proxy: it reads the CONNECT request up to the blank line, agrees to the tunnel and
    // closes at once, before any TLS handshake can finish.
    std::thread proxy([listener] {
        const int peer = accept(listener, nullptr, nullptr);
        if (peer < 0)
            return;
        std::string head;
        char c = 0;
        while (head.find("\r\n\r\n") == std::string::npos && read(peer, &c, 1) == 1)
            head += c;
        const std::string reply = "HTTP/1.1 200 Connection established\r\n\r\n";
        (void)!write(peer, reply.data(), reply.size());
        close(peer);
    });
    const std::string proxy_address = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Declared outside the block so that it outlives the changed environment. It starts as a
    // failure, so it holds a value before the fetch assigns one.
    Outcome<Response, Failure> reply = Failure{};
    {
        ScopedEnv https_proxy("https_proxy", proxy_address.c_str());
        ScopedEnv no_proxy("no_proxy", nullptr);
        ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
        Request r;
        r.url = "https://127.0.0.1:9/x";
        Client client;
        reply = client.fetch(r);
    }
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    proxy.join();
    close(listener);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.failure().kind, FailureKind::send) << reply.failure().detail;
    EXPECT_TRUE(reply.failure().connect);
}

TEST_F(HttpTest, TimeOutIsToldApart) {
    // The reply comes 800 ms late against a limit of 100 ms. The connection itself succeeded, so
    // `timed_out` is set and `connect` is not.
    site.set_fault("GET", "/hello", {.delay = std::chrono::milliseconds(800)});
    auto r = get("/hello");
    r.timeout = std::chrono::milliseconds(100);
    auto reply = client.fetch(r);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.failure().kind, FailureKind::send);
    EXPECT_TRUE(reply.failure().timed_out);
    EXPECT_FALSE(reply.failure().connect);
}

TEST_F(HttpTest, AbortFlagAbandonsAHeldRequest) {
    site.set_fault("GET", "/hello", {.hold = true});
    std::atomic<bool> abort{false};
    auto r = get("/hello");
    r.abort = &abort;
    // Waiting until the site holds the request makes sure that the flag interrupts a request
    // already under way, not one that has yet to start.
    std::thread stopper([&] {
        site.wait_held(1);
        abort = true;
    });
    auto reply = client.fetch(r);
    stopper.join();
    // Lets the held request go on the site's side, now that the client has given up on it.
    site.release();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.failure().kind, FailureKind::aborted);
}

// Adds a second site with its own origin. Both serve /landing but with different texts, so the
// body alone shows where a redirect ended.
class RedirectTest : public HttpTest {
  protected:
    void SetUp() override {
        HttpTest::SetUp();
        other.route("GET", "/landing", [](const Call&) { return Reply::text("elsewhere"); });
        site.route("GET", "/landing", [](const Call&) { return Reply::text("here"); });
    }

    void redirect(const std::string& from, const std::string& to, int status = 302) {
        // The handler runs later, when a request comes in, so it captures the target and the
        // status by value.
        site.route("GET", from, [to, status](const Call&) {
            Reply r = Reply::text("", status);
            r.headers = {{"Location", to}};
            return r;
        });
    }

    Request with_token(const std::string& path) {
        auto r = get(path);
        // The third field marks the authorization header as sensitive; x-plain lacks the mark and
        // serves as the control.
        r.headers = {{"authorization", "Bearer secret", true}, {"x-plain", "kept"}};
        return r;
    }

    FakeSite other;
};

// The bearer token goes only to the origin it was meant for.
TEST_F(RedirectTest, DropsSensitiveHeadersOnlyWhenLeavingTheOrigin) {
    redirect("/same", "/landing");
    redirect("/away", other.origin() + "/landing");

    auto same = client.fetch(with_token("/same"));
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same->body, "here");
    // "/landing" was resolved against the first address, so the hop stayed on the same origin and
    // kept the token.
    EXPECT_EQ(site.requests_to("/landing").back().header("authorization"), "Bearer secret");

    auto away = client.fetch(with_token("/away"));
    ASSERT_TRUE(away.ok());
    EXPECT_EQ(away->body, "elsewhere");
    EXPECT_EQ(away->head.url, other.origin() + "/landing");
    auto landed = other.requests_to("/landing").back();
    // The token is gone, yet x-plain below still arrives: the other headers are not dropped along
    // with it.
    EXPECT_FALSE(landed.header("authorization").has_value());
    EXPECT_EQ(landed.header("x-plain"), "kept");
}

TEST_F(RedirectTest, GivesUpAfterTenHopsAndOnOtherSchemes) {
    redirect("/loop", "/loop");
    auto loop = client.fetch(with_token("/loop"));
    ASSERT_FALSE(loop.ok());
    EXPECT_EQ(loop.failure().kind, FailureKind::redirect);
    // The first request and ten followed redirects make eleven; the redirect in the eleventh reply
    // is no longer followed.
    EXPECT_EQ(site.requests_to("/loop").size(), 11u);

    // A redirect to a scheme other than HTTP is refused with the same kind as too many hops.
    redirect("/ftp", "ftp://127.0.0.1/file");
    auto ftp = client.fetch(with_token("/ftp"));
    ASSERT_FALSE(ftp.ok());
    EXPECT_EQ(ftp.failure().kind, FailureKind::redirect);
}

TEST_F(RedirectTest, PostBecomesGetOnSeeOther) {
    site.route("POST", "/form", [](const Call&) {
        Reply r = Reply::text("", 303);
        r.headers = {{"Location", "/landing"}};
        return r;
    });
    Request r;
    r.method = "POST";
    r.url = site.origin() + "/form";
    r.body = "x";
    auto reply = client.fetch(r);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->body, "here");
    // `site` has only a GET route for /landing, so the body "here" already depends on the change
    // of method; the log confirms it.
    EXPECT_EQ(site.requests_to("/landing").back().method, "GET");
}

TEST_F(HttpTest, StreamsTheBodyAndStopsWhenAsked) {
    std::string seen;
    // The first callback sees the head and decides whether the body is wanted, the second receives
    // the body in chunks. A chunk may hold any part of the text, hence the append.
    auto head = client.stream(
        get("/hello"), [](const ResponseHead& h) { return h.status == 200; },
        [&](std::string_view chunk) {
            seen.append(chunk);
            return true;
        });
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(seen, "hello world");

    site.set_fault("GET", "/hello", {.status = 404});
    bool body_called = false;
    // Declining the body is not a failure: the call succeeds and returns the head, so the caller
    // can read the 404 from it. The assignment in the chunk callback also yields true, which would
    // let the stream go on.
    auto declined = client.stream(
        get("/hello"), [](const ResponseHead& h) { return h.status == 200; },
        [&](std::string_view) { return body_called = true; });
    ASSERT_TRUE(declined.ok());
    EXPECT_EQ(declined->status, 404);
    EXPECT_FALSE(body_called);

    site.clear_faults();
    // Without a head callback the body is taken whatever the head says. Returning false for a
    // chunk, unlike declining at the head, does make the call fail, as `stopped`.
    auto stopped = client.stream(get("/hello"), nullptr, [](std::string_view) { return false; });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.failure().kind, FailureKind::stopped);
}

TEST_F(HttpTest, HoldAfterSendsPartOfTheBodyFirst) {
    // The site sends "hello", then holds back the remaining six bytes until release() is called.
    site.set_fault("GET", "/hello", {.hold = true, .hold_after = 5});
    std::string seen;
    std::atomic<bool> got_part{false};
    // The stream blocks until the body is complete, so it runs on a thread of its own while the
    // test watches and releases the site.
    std::thread reader([&] {
        Client c;
        auto head = c.stream(get("/hello"), nullptr, [&](std::string_view chunk) {
            seen.append(chunk);
            if (seen.size() >= 5)
                got_part = true;
            return true;
        });
        EXPECT_TRUE(head.ok());
    });
    ASSERT_TRUE(site.wait_held(1));
    // The site may report the hold before the client's callback has seen the bytes, so this waits
    // up to 200 times 10 ms, two seconds in all.
    for (int i = 0; i < 200 && !got_part; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(got_part);
    site.release();
    reader.join();
    // Safe to read only after the join, since the reader thread appends to `seen`; until then the
    // atomic flag is the sole signal between the two.
    EXPECT_EQ(seen, "hello world");
}

// Peers are checked against the system's roots: a self-signed certificate is refused
// before any request goes out.
TEST(HttpTls, RefusesAnUntrustedCertificate) {
    namespace fs = std::filesystem;
    const vmq::test::TempDir temp("vmq-http-tls");
    const fs::path& dir = temp.path();
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key + " -out " +
        cert + " >/dev/null 2>&1";
    // Needs the openssl program on the machine; without it the test fails here instead of being
    // skipped.
    ASSERT_EQ(std::system(make.c_str()), 0);

    httplib::SSLServer server(cert.c_str(), key.c_str());
    std::atomic<int> served{0};
    server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("secret", "text/plain");
    });
    // Binding comes before the listener thread starts, so the port is known and checked by the
    // time the request is built.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&] { server.listen_after_bind(); });

    Client client;
    Request r;
    r.url = "https://127.0.0.1:" + std::to_string(port) + "/";
    r.headers = {{"authorization", "Bearer secret", true}};
    auto reply = client.fetch(r);
    // Stopping makes listen_after_bind return, which the join waits for. Both come before the
    // assertions, so a failing one can't leave the thread running.
    server.stop();
    listener.join();

    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.failure().kind, FailureKind::send);
    EXPECT_TRUE(reply.failure().connect);
    // The handler never ran, so neither the request nor its bearer token got through the failed
    // handshake.
    EXPECT_EQ(served.load(), 0);
}

} // namespace
} // namespace vmq::http

namespace vmq::http {
namespace {

// The transfer loop refuses to start the transfer: the call fails at once as
// unsent, with libcurl's own words kept for diagnostics.
TEST(HttpTransferLoop, TransferThatCannotStartFailsAtOnce) {
    FakeSite site;
    // Replaces the step that hands a transfer to libcurl's multi interface, for the whole process,
    // so every start fails with this code.
    transfer::set_add_handle_for_testing([](CURLM*, CURL*) { return CURLM_INTERNAL_ERROR; });
    Client client;
    Request r;
    r.url = site.origin() + "/hello";
    // Far above the one second allowed below: a failure noticed only through the stall limit would
    // take too long and be caught.
    r.stall_limit = std::chrono::seconds(60);
    const auto started = std::chrono::steady_clock::now();
    auto refused = client.fetch(r);
    const auto took = std::chrono::steady_clock::now() - started;
    // Put back before the assertions, so that a failing ASSERT can't leave the replaced step in
    // place for later tests.
    transfer::set_add_handle_for_testing(nullptr);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().kind, FailureKind::send);
    // curl_multi_strerror supplies the expected words, so the check holds whatever text the
    // installed libcurl has for the code.
    EXPECT_EQ(refused.failure().detail,
              std::string("the transfer loop failed: ") + curl_multi_strerror(CURLM_INTERNAL_ERROR));
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(transport_error(refused.failure()).message(), "error sending request for url (" + r.url + ")");
    EXPECT_TRUE(site.requests().empty());
}

} // namespace
} // namespace vmq::http
