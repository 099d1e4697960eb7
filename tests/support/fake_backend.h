#pragma once

// An HTTP server on 127.0.0.1 for tests and the sample server: scripted routes, files with Range support,
// scripted faults and a log of every request. Qt-free; handlers run on the server's own threads, so a handler
// must not touch objects that belong to the test's thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One field of a multipart/form-data body. httplib parses those bodies itself and leaves the raw body empty.
struct FakeFormPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct FakeRequest {
    std::string method;
    std::string path;     // as sent, percent-encoding kept, without the query
    std::string rawQuery; // exactly as sent, order kept ("b=2&a=1")
    // Names as the client spelled them. httplib keeps headers sorted by name, so the wire order is lost.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<FakeFormPart> parts;           // multipart/form-data only
    std::map<std::string, std::string> params; // ":name" path parameters, percent-decoded; "*" holds a wildcard tail
    // When its headers had been read, on the steady clock (which every process of the machine shares).
    std::chrono::steady_clock::time_point arrivedAt;

    std::string header(const std::string &name) const;     // case-insensitive, "" when absent
    std::string queryParam(const std::string &name) const; // first value, decoded ('+' is a space), "" when absent
    // Every name and value of the query in the order sent, decoded as a form server decodes them ('+' is a space).
    std::vector<std::pair<std::string, std::string>> queryItems() const;
};

// An endless live audio stream as a radio server sends it: a Sun AU header (24 bytes, data size 0xFFFFFFFF,
// 16-bit big-endian linear PCM) and then a steady tone, sent chunked, one second ahead and then in real time.
struct FakeLiveStream {
    int sampleRate = 8000; // mono
    int toneHz = 440;
    // Closes the connection (without the closing chunk) once this much audio has gone out; -1 never.
    int cutAfterMs = -1;
    // Stops sending once this much audio has gone out, keeping the connection open; -1 never.
    int stallAfterMs = -1;
};

struct FakeResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Extra headers. Content-Length is always the body's size and must not be set here.
    std::vector<std::pair<std::string, std::string>> headers;
    // Closes the connection after this many body bytes, for a handler that knows where its file breaks off
    // whatever range was asked for.
    std::optional<std::size_t> dropAfterBytes;
    // Sends the body chunked, without Content-Length, as a live stream does.
    bool chunked = false;
    // Answers with this endless stream instead of the body.
    std::optional<FakeLiveStream> live;
};

// A scripted fault for the requests that match one method and pattern.
// With a status or a body the fault answers by itself (status 200 and an empty body where unset) and the route's
// handler is not called; otherwise the route (or the 404 for an unmatched path) answers and the timing and
// transfer faults apply to that answer.
struct FakeFault {
    std::optional<int> status;
    std::optional<std::string> body;
    int delayBeforeHeadersMs = 0;              // sleep before anything is written
    int slowBodyChunkBytes = 0;                // with slowBodyIntervalMs: body in chunks of this size ...
    int slowBodyIntervalMs = 0;                // ... with this pause between them
    std::optional<std::size_t> dropAfterBytes; // close the connection after this many body bytes
    // Reads the request body no faster than this, as a server on a slow uplink would; 0 reads at once.
    // The client sees its upload crawl (the kernel's socket buffers still take the first few hundred KB).
    int readBodyBytesPerSecond = 0;
    // Sends the answer chunked, without Content-Length; with dropAfterBytes the connection then closes without
    // the final chunk, as a proxy that cuts a transfer leaves it.
    bool chunked = false;
    int times = -1; // how many requests it applies to; -1 = all
};

// How serveFile describes the version of a file and the form its bytes take.
struct FakeFileOptions {
    // Sent as ETag / Last-Modified when set. A request whose If-Range names another version (or a version the
    // file does not give) gets the whole file with 200 instead of its range, as RFC 9110 asks.
    std::string etag;
    std::string lastModified;
    // The bytes go out gzip-compressed with "Content-Encoding: gzip", whatever the request accepts; ranges are
    // of the compressed bytes.
    bool gzip = false;
};

class FakeBackend {
public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;

    FakeBackend();
    ~FakeBackend(); // stops
    FakeBackend(const FakeBackend &) = delete;
    FakeBackend &operator=(const FakeBackend &) = delete;

    // Binds 127.0.0.1 only; 0 picks an ephemeral port. False when the port cannot be bound (in use).
    bool start(int port = 0);
    // Call before start(). Connections then keep small socket buffers, as over a real link: on loopback the
    // kernel takes megabytes of an upload into its buffers at once, and the client believes its body has gone
    // out long before the server has read it. The server's side is fixed at once; a client in this process has
    // its send buffer fixed when its first request on a connection arrives, so send a small request first and
    // a large upload then goes over that kept-alive connection with no more than a few hundred KB in flight.
    void setEthernetLikeBuffers(bool on);
    // Every answer, whatever route or fault gives it, waits this long before anything is written, as the answers
    // of a distant server do; a fault's own delay comes on top. 0 (the default) answers at once. May change while
    // the server runs: a request takes the value in force when it arrives.
    void setAnswerDelayMs(int ms);
    // JSON answers name this server wherever they name base (data made for a server on another port does), so that
    // an address the client uses as it stands, a download's say, comes back here. Other answers go as made.
    void rewriteBaseInJson(std::string base);
    // Every JSON answer's body (whatever route or fault gives it) goes through edit before it is sent, after the
    // base is rewritten; edit runs on the server's threads. An empty function sends bodies as made.
    void editJsonAnswers(std::function<std::string(const std::string &)> edit);
    int answerDelayMs() const;
    // Returns promptly even with idle keep-alive connections, pending delays or slow bodies.
    void stop();
    bool isRunning() const;

    int port() const;
    std::string baseUrl() const; // "http://127.0.0.1:PORT"

    // Pattern segments are literals, ":name" (one segment) or a final "*" (one or more segments).
    // The same method and pattern again replaces the handler; of several matching patterns the one with the most
    // literal segments wins, and a wildcard loses a tie. A HEAD request without its own route is answered by the GET
    // route. Routes, files and faults may change while the server runs.
    void route(const std::string &method, const std::string &pattern, Handler handler);
    void routeJson(const std::string &method, const std::string &pattern, std::string json, int status = 200);
    // GET and HEAD, honouring a single "Range: bytes=a-b", "bytes=a-" or "bytes=-n" with 206, Content-Range and
    // Accept-Ranges; an unsatisfiable range answers 416 and several ranges get the whole file. httplib itself answers
    // 416 to a Range header it cannot parse ("bytes=5-2", "items=0-3") before any route sees it, unlogged.
    void serveFile(const std::string &urlPath, std::string bytes, std::string contentType,
                   FakeFileOptions options = {});
    // The bytes as a gzip stream.
    static std::string gzip(const std::string &bytes);

    // GET urlPath answers a live stream: each connection takes the next entry of script, and once it is used up,
    // then. Refusals and holds before the first byte are faults (a status, delayBeforeHeadersMs) on the same path.
    // Serving the path again replaces the script.
    void serveLiveStream(const std::string &urlPath, std::vector<FakeLiveStream> script = {}, FakeLiveStream then = {});
    // The first bytes of such a stream: its header and audio of the given length.
    static std::string liveStreamBytes(const FakeLiveStream &stream, int audioMs);

    // Faults queue up in the order given: a request takes the first one that matches it and still has uses left.
    void fault(const std::string &method, const std::string &pattern, FakeFault fault);
    void clearFaults();

    std::vector<FakeRequest> requests() const; // every request, unmatched ones too, in arrival order
    std::size_t count(const std::string &method, const std::string &path) const;
    void clearLog();
    // Blocks the calling thread. A Qt client living on that thread may need its event loop to send;
    // there, poll count() with QTest::qWaitFor instead.
    bool waitForRequests(std::size_t n, int timeoutMs) const;

    // A loopback port that refuses connections: bound for the whole process but never listening,
    // so nothing else can take it meanwhile.
    static int refusedPort();

private:
    struct State;
    std::shared_ptr<State> _state;
};
