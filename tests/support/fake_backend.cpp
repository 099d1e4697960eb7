#include "fake_backend.h"

#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr char kHost[] = "127.0.0.1";

// Idle keep-alive connections each hold a worker; a client library, a player and a test together easily pass
// httplib's default of eight, and the next connection would then wait out a keep-alive timeout.
constexpr std::size_t kWorkerThreads = 32;

// Socket buffer size of a connection with setEthernetLikeBuffers (the kernel doubles it for its bookkeeping).
constexpr int kLinkBufferBytes = 32 * 1024;

bool equalsIgnoringCase(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A malformed escape stays as it was sent.
std::string percentDecode(const std::string &text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

std::vector<std::string> splitPath(const std::string &path) {
    std::vector<std::string> segments;
    std::size_t begin = 0;
    while (true) {
        const std::size_t slash = path.find('/', begin);
        segments.push_back(path.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin));
        if (slash == std::string::npos)
            return segments;
        begin = slash + 1;
    }
}

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char digits[] = "0123456789abcdef";
                out += "\\u00";
                out.push_back(digits[(c >> 4) & 0xf]);
                out.push_back(digits[c & 0xf]);
            } else {
                out.push_back(c);
            }
        }
    }
    return out + "\"";
}

struct Pattern {
    std::string text;
    std::vector<std::string> segments;
    int rank = 0; // literal segments count most; a wildcard tail loses ties
    bool wildcard = false;

    explicit Pattern(const std::string &pattern) : text(pattern), segments(splitPath(pattern)) {
        wildcard = !segments.empty() && segments.back() == "*";
        if (wildcard)
            segments.pop_back();
        const auto literals = std::count_if(segments.begin(), segments.end(),
                                            [](const std::string &s) { return s.empty() || s.front() != ':'; });
        rank = static_cast<int>(literals) * 2 + (wildcard ? 0 : 1);
    }

    // Matches segment by segment on the raw path, so an id holding an encoded '/' stays one segment.
    std::optional<std::map<std::string, std::string>> match(const std::vector<std::string> &rawSegments) const {
        if (wildcard ? rawSegments.size() <= segments.size() : rawSegments.size() != segments.size())
            return std::nullopt;
        std::map<std::string, std::string> params;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const std::string decoded = percentDecode(rawSegments[i], false);
            if (!segments[i].empty() && segments[i].front() == ':')
                params[segments[i].substr(1)] = decoded;
            else if (segments[i] != decoded)
                return std::nullopt;
        }
        if (wildcard) {
            std::string tail;
            for (std::size_t i = segments.size(); i < rawSegments.size(); ++i)
                tail += (i == segments.size() ? "" : "/") + rawSegments[i];
            params["*"] = percentDecode(tail, false);
        }
        return params;
    }
};

struct Route {
    std::string method;
    Pattern pattern;
    FakeBackend::Handler handler;
};

struct ScriptedFault {
    std::string method;
    Pattern pattern;
    FakeFault fault;
};

struct ByteRange {
    std::size_t first = 0;
    std::size_t last = 0;
    bool satisfiable = false;
};

std::optional<unsigned long long> parseDigits(const std::string &text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<unsigned long long>::max();
    return end == text.data() + text.size() ? std::optional(value) : std::nullopt;
}

// nullopt: no range we answer (absent, several ranges, or a form we do not understand); the whole file is sent.
std::optional<ByteRange> parseRange(const std::string &header, std::size_t size) {
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0 || header.find(',') != std::string::npos)
        return std::nullopt;
    const std::string range = header.substr(prefix.size());
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    const std::string a = range.substr(0, dash);
    const std::string b = range.substr(dash + 1);

    if (a.empty()) {
        const auto suffix = parseDigits(b);
        if (!suffix)
            return std::nullopt;
        if (*suffix == 0 || size == 0)
            return ByteRange{};
        const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(*suffix, size));
        return ByteRange{size - n, size - 1, true};
    }
    const auto first = parseDigits(a);
    if (!first)
        return std::nullopt;
    std::optional<unsigned long long> last;
    if (!b.empty()) {
        last = parseDigits(b);
        if (!last || *last < *first)
            return std::nullopt;
    }
    if (*first >= size)
        return ByteRange{};
    const auto end = std::min<unsigned long long>(last.value_or(size - 1), size - 1);
    return ByteRange{static_cast<std::size_t>(*first), static_cast<std::size_t>(end), true};
}

// Whether an If-Range value names the file's current version: an entity tag is compared strongly (a weak tag
// never matches), anything else is a date compared with Last-Modified as sent.
bool ifRangeMatches(const std::string &ifRange, const FakeFileOptions &options) {
    const bool entityTag = !ifRange.empty() && (ifRange.front() == '"' || ifRange.rfind("W/", 0) == 0);
    if (entityTag)
        return !options.etag.empty() && options.etag.rfind("W/", 0) != 0 && ifRange == options.etag;
    return !options.lastModified.empty() && ifRange == options.lastModified;
}

FakeResponse answerFile(const FakeRequest &request, const std::string &bytes, const std::string &contentType,
                        const FakeFileOptions &options) {
    FakeResponse response;
    response.contentType = contentType;
    response.headers.emplace_back("Accept-Ranges", "bytes");
    if (!options.etag.empty())
        response.headers.emplace_back("ETag", options.etag);
    if (!options.lastModified.empty())
        response.headers.emplace_back("Last-Modified", options.lastModified);
    if (options.gzip)
        response.headers.emplace_back("Content-Encoding", "gzip");
    std::string rangeHeader = request.header("Range");
    const std::string ifRange = request.header("If-Range");
    if (!ifRange.empty() && !ifRangeMatches(ifRange, options))
        rangeHeader.clear();
    const auto range = rangeHeader.empty() ? std::nullopt : parseRange(rangeHeader, bytes.size());
    if (!range) {
        response.body = bytes;
        return response;
    }
    if (!range->satisfiable) {
        response.status = 416;
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(bytes.size()));
        return response;
    }
    response.status = 206;
    response.body = bytes.substr(range->first, range->last - range->first + 1);
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                       std::to_string(range->last) + "/" +
                                                       std::to_string(bytes.size()));
    return response;
}

bool isInjectedHeader(const std::string &name) {
    // httplib adds the connection's addresses to the request headers; the client never sent them.
    for (const char *injected : {"LOCAL_ADDR", "LOCAL_PORT", "REMOTE_ADDR", "REMOTE_PORT"}) {
        if (name == injected)
            return true;
    }
    return false;
}

// Everything but the body, which is read later (at the pace a fault may ask for) when a content reader is given.
FakeRequest toFakeRequest(const httplib::Request &req) {
    FakeRequest request;
    request.arrivedAt = std::chrono::steady_clock::now();
    request.method = req.method;
    const std::size_t question = req.target.find('?');
    request.path = req.target.substr(0, question);
    if (question != std::string::npos)
        request.rawQuery = req.target.substr(question + 1);
    for (const auto &[name, value] : req.headers) {
        if (!isInjectedHeader(name))
            request.headers.emplace_back(name, value);
    }
    request.body = req.body;
    for (const auto &[name, part] : req.files)
        request.parts.push_back({part.name, part.filename, part.content_type, part.content});
    return request;
}

std::vector<std::string> splitQuery(const std::string &rawQuery) {
    std::vector<std::string> pairs;
    if (rawQuery.empty())
        return pairs;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = rawQuery.find('&', begin);
        pairs.push_back(rawQuery.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return pairs;
        begin = end + 1;
    }
}

// Calls action(fd, local, peer) for every connected IPv4 socket of this process whose local port is localPort.
template <typename Action> void forEachConnectedSocketOnPort(int localPort, Action action) {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc())
            continue;
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != localPort)
            continue;
        sockaddr_in peer{};
        length = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0)
            action(fd, local, peer);
    }
}

// Ends every connection the server accepted on `port`. httplib's stop() closes only the listening socket; a worker
// waiting on an idle keep-alive connection notices the stop only after the keep-alive timeout (five seconds).
// Shutting the socket down wakes it at once. Accepted sockets are the only ones whose local port is the
// listening port, so the client side of a loopback connection in this process is left alone.
void shutdownConnectionsOnPort(int port) {
    forEachConnectedSocketOnPort(port, [](int fd, const sockaddr_in &local, const sockaddr_in &) {
        if (local.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
            ::shutdown(fd, SHUT_RDWR);
    });
}

// Fixes the send buffer of this process's own client socket that talks from clientPort to serverPort. Loopback
// segments are 64 KB and the client's congestion control keeps growing its window even while the server's
// receive window holds it back, so its kernel would soon buffer megabytes of an upload.
void limitClientSendBuffer(int clientPort, int serverPort) {
    forEachConnectedSocketOnPort(clientPort, [serverPort](int fd, const sockaddr_in &, const sockaddr_in &peer) {
        if (ntohs(peer.sin_port) != serverPort)
            return;
        int buffer = kLinkBufferBytes;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    });
}

} // namespace

std::string FakeRequest::header(const std::string &name) const {
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return {};
}

std::string FakeRequest::queryParam(const std::string &name) const {
    for (const auto &[key, value] : queryItems()) {
        if (key == name)
            return value;
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> FakeRequest::queryItems() const {
    std::vector<std::pair<std::string, std::string>> items;
    for (const std::string &pair : splitQuery(rawQuery)) {
        const std::size_t equals = pair.find('=');
        items.emplace_back(percentDecode(pair.substr(0, equals), true),
                           equals == std::string::npos ? std::string() : percentDecode(pair.substr(equals + 1), true));
    }
    return items;
}

struct FakeBackend::State {
    mutable std::mutex mutex;
    mutable std::condition_variable logGrew;
    std::vector<Route> routes;
    std::vector<ScriptedFault> faults;
    std::vector<FakeRequest> log;

    // Delays and slow bodies wait on this, so stop() cuts them short.
    std::mutex stopMutex;
    std::condition_variable stopRequested;
    bool stopping = false;

    bool ethernetLikeBuffers = false;
    std::atomic<int> answerDelayMs{0};
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    std::atomic<bool> listenerDone{false};
    int port = 0;
    // Replaced in JSON answers by this server's own base; empty: answers go as made. Guarded by mutex.
    std::string foreignBase;
    // Applied to JSON answers last; empty: none. Guarded by mutex.
    std::function<std::string(const std::string &)> jsonEdit;

    // False when the wait was cut short by stop().
    bool sleepUnlessStopping(int ms) {
        std::unique_lock lock(stopMutex);
        return !stopRequested.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // reader is set for requests that carry a body: it is read here, so a fault can slow the reading down.
    void handle(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *reader);
    bool readBody(const httplib::Request &req, const httplib::ContentReader &reader, FakeRequest &request,
                  int bytesPerSecond);
    void write(httplib::Response &res, FakeResponse answer, const std::optional<FakeFault> &fault);
    void writeLive(httplib::Response &res, const FakeLiveStream &stream);
};

namespace {
void putBigEndian32(std::string &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xff));
}

std::string auHeader(const FakeLiveStream &stream) {
    std::string header;
    putBigEndian32(header, 0x2e736e64);  // ".snd"
    putBigEndian32(header, 24);          // where the data begins
    putBigEndian32(header, 0xffffffffu); // size unknown: it never ends
    putBigEndian32(header, 3);           // 16-bit linear PCM
    putBigEndian32(header, std::uint32_t(stream.sampleRate));
    putBigEndian32(header, 1);
    return header;
}

// Samples [first, first + count) of the tone, 16-bit big-endian.
std::string toneSamples(const FakeLiveStream &stream, std::int64_t first, std::int64_t count) {
    std::string out;
    out.reserve(std::size_t(count) * 2);
    for (std::int64_t i = first; i < first + count; ++i) {
        const double t = double(i) / stream.sampleRate;
        const auto sample = std::int16_t(std::lround(8000.0 * std::sin(2.0 * 3.14159265358979 * stream.toneHz * t)));
        out.push_back(char((std::uint16_t(sample) >> 8) & 0xff));
        out.push_back(char(std::uint16_t(sample) & 0xff));
    }
    return out;
}
} // namespace

std::string FakeBackend::liveStreamBytes(const FakeLiveStream &stream, int audioMs) {
    return auHeader(stream) + toneSamples(stream, 0, std::int64_t(stream.sampleRate) * audioMs / 1000);
}

void FakeBackend::State::writeLive(httplib::Response &res, const FakeLiveStream &stream) {
    struct Progress {
        std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
        std::int64_t samplesSent = 0;
        bool headerSent = false;
    };
    auto progress = std::make_shared<Progress>();
    constexpr int kAheadMs = 1000;
    constexpr int kBlockMs = 100;
    res.set_chunked_content_provider("audio/basic", [this, stream, progress](std::size_t, httplib::DataSink &sink) {
        Progress &p = *progress;
        if (!p.headerSent) {
            p.headerSent = true;
            const std::string header = auHeader(stream);
            return sink.write(header.data(), header.size());
        }
        const std::int64_t sentMs = p.samplesSent * 1000 / stream.sampleRate;
        if (stream.cutAfterMs >= 0 && sentMs >= stream.cutAfterMs)
            return false; // the connection drops
        if (stream.stallAfterMs >= 0 && sentMs >= stream.stallAfterMs) {
            // Silent but open, until the client gives up or the server stops.
            while (sink.is_writable()) {
                if (!sleepUnlessStopping(100))
                    return false;
            }
            return false;
        }
        // One second ahead of real time, then paced.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - p.startedAt)
                .count();
        const std::int64_t wait = sentMs - (elapsed + kAheadMs);
        if (wait > 0 && !sleepUnlessStopping(int(wait)))
            return false;
        std::int64_t count = std::int64_t(stream.sampleRate) * kBlockMs / 1000;
        if (stream.cutAfterMs >= 0)
            count = std::min(count, std::int64_t(stream.sampleRate) * stream.cutAfterMs / 1000 - p.samplesSent);
        if (stream.stallAfterMs >= 0)
            count = std::min(count, std::int64_t(stream.sampleRate) * stream.stallAfterMs / 1000 - p.samplesSent);
        count = std::max<std::int64_t>(count, 1);
        const std::string block = toneSamples(stream, p.samplesSent, count);
        p.samplesSent += count;
        return sink.write(block.data(), block.size());
    });
}

bool FakeBackend::State::readBody(const httplib::Request &req, const httplib::ContentReader &reader,
                                  FakeRequest &request, int bytesPerSecond) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t received = 0;
    // Waits until the bytes taken so far fit the pace; false when stop() cut the wait short.
    auto pace = [&](std::size_t length) {
        received += length;
        if (bytesPerSecond <= 0)
            return true;
        const auto due = start + std::chrono::microseconds(received * 1000000 / std::size_t(bytesPerSecond));
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        return wait.count() <= 0 || sleepUnlessStopping(int(wait.count()));
    };
    if (req.is_multipart_form_data()) {
        return reader(
            [&](const httplib::MultipartFormData &part) {
                request.parts.push_back({part.name, part.filename, part.content_type, std::string()});
                return true;
            },
            [&](const char *data, std::size_t length) {
                if (!request.parts.empty())
                    request.parts.back().content.append(data, length);
                return pace(length);
            });
    }
    return reader([&](const char *data, std::size_t length) {
        request.body.append(data, length);
        return pace(length);
    });
}

void FakeBackend::State::handle(const httplib::Request &req, httplib::Response &res,
                                const httplib::ContentReader *reader) {
    // httplib slices every answer by the request's Range on its own, even one with status 200 or one a handler
    // already sliced. Ranges are answered here, so it must see none.
    const_cast<httplib::Request &>(req).ranges.clear();

    // Before anything is read of the body. The first request on a connection may already have pushed a few MB
    // into the client's kernel; the next one on the same connection cannot.
    if (ethernetLikeBuffers)
        limitClientSendBuffer(req.remote_port, port);

    const int answerDelay = answerDelayMs.load();
    FakeRequest request = toFakeRequest(req);
    const std::vector<std::string> rawSegments = splitPath(request.path);
    Handler handler;
    std::optional<FakeFault> fault;
    std::string rewrittenBase;
    std::function<std::string(const std::string &)> edit;
    {
        std::lock_guard lock(mutex);
        rewrittenBase = foreignBase;
        edit = jsonEdit;
        const Route *best = nullptr;
        std::map<std::string, std::string> bestParams;
        auto consider = [&](const std::string &method) {
            for (const Route &route : routes) {
                if (route.method != method || (best && route.pattern.rank <= best->pattern.rank))
                    continue;
                if (auto params = route.pattern.match(rawSegments)) {
                    best = &route;
                    bestParams = std::move(*params);
                }
            }
        };
        consider(request.method);
        if (!best && request.method == "HEAD")
            consider("GET");
        if (best) {
            handler = best->handler;
            request.params = std::move(bestParams);
        }

        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->method != request.method || !it->pattern.match(rawSegments))
                continue;
            fault = it->fault;
            if (it->fault.times > 0 && --it->fault.times == 0)
                faults.erase(it);
            break;
        }
    }
    // A body cut short (the client went away, or stop()) still leaves the request in the log as far as it came.
    const bool bodyRead = !reader || readBody(req, *reader, request, fault ? fault->readBodyBytesPerSecond : 0);
    {
        std::lock_guard lock(mutex);
        log.push_back(request);
    }
    logGrew.notify_all();
    if (!bodyRead) {
        res.status = 400;
        return;
    }

    const int delayMs = answerDelay + (fault ? fault->delayBeforeHeadersMs : 0);
    if (delayMs > 0 && !sleepUnlessStopping(delayMs)) {
        res.status = 503;
        return;
    }

    FakeResponse answer;
    if (fault && (fault->status || fault->body)) {
        answer.status = fault->status.value_or(200);
        answer.body = fault->body.value_or(std::string());
    } else if (handler) {
        try {
            answer = handler(request);
        } catch (const std::exception &e) {
            answer = FakeResponse{500, "{\"error\":" + jsonString(e.what()) + "}"};
        } catch (...) {
            answer = FakeResponse{500, R"({"error":"unknown exception"})"};
        }
    } else {
        answer = FakeResponse{404, "{\"error\":\"not found\",\"path\":" + jsonString(request.path) + "}"};
    }
    if (!rewrittenBase.empty() && answer.contentType.find("json") != std::string::npos) {
        const std::string own = "http://127.0.0.1:" + std::to_string(port);
        for (std::size_t at = answer.body.find(rewrittenBase); at != std::string::npos;
             at = answer.body.find(rewrittenBase, at + own.size()))
            answer.body.replace(at, rewrittenBase.size(), own);
    }
    if (edit && answer.contentType.find("json") != std::string::npos)
        answer.body = edit(answer.body);
    write(res, std::move(answer), fault);
}

void FakeBackend::State::write(httplib::Response &res, FakeResponse answer, const std::optional<FakeFault> &fault) {
    res.status = answer.status;
    for (const auto &[name, value] : answer.headers)
        res.set_header(name, value);
    if (answer.live) {
        writeLive(res, *answer.live);
        return;
    }
    if (fault && fault->chunked)
        answer.chunked = true;
    if (answer.body.empty()) {
        if (!answer.contentType.empty())
            res.set_header("Content-Type", answer.contentType);
        return;
    }

    // Always through a provider with the full length: httplib compresses set_content() bodies when the client
    // accepts gzip, and a provider is what lets a transfer be slowed or cut short after the headers.
    auto body = std::make_shared<const std::string>(std::move(answer.body));
    std::size_t limit = body->size();
    if (fault && fault->dropAfterBytes)
        limit = std::min(limit, *fault->dropAfterBytes);
    if (answer.dropAfterBytes)
        limit = std::min(limit, *answer.dropAfterBytes);
    std::size_t chunk = 0;
    int interval = 0;
    if (fault && fault->slowBodyChunkBytes > 0 && fault->slowBodyIntervalMs > 0) {
        chunk = static_cast<std::size_t>(fault->slowBodyChunkBytes);
        interval = fault->slowBodyIntervalMs;
    }
    if (answer.chunked) {
        res.set_chunked_content_provider(
            answer.contentType, [this, body, limit, chunk, interval](std::size_t offset, httplib::DataSink &sink) {
                if (offset >= limit) {
                    if (limit == body->size())
                        sink.done();
                    return limit == body->size();
                }
                if (chunk > 0 && offset > 0 && !sleepUnlessStopping(interval))
                    return false;
                const std::size_t n = chunk > 0 ? std::min(chunk, limit - offset) : limit - offset;
                return sink.write(body->data() + offset, n);
            });
        if (answer.contentType.empty())
            res.headers.erase("Content-Type");
        return;
    }
    res.set_content_provider(
        body->size(), answer.contentType,
        [this, body, limit, chunk, interval](std::size_t offset, std::size_t, httplib::DataSink &sink) {
            // Returning false closes the connection: the client holds a Content-Length it will never get.
            if (offset >= limit)
                return false;
            if (chunk > 0 && offset > 0 && !sleepUnlessStopping(interval))
                return false;
            const std::size_t n = chunk > 0 ? std::min(chunk, limit - offset) : limit - offset;
            return sink.write(body->data() + offset, n);
        });
    if (answer.contentType.empty())
        res.headers.erase("Content-Type");
}

FakeBackend::FakeBackend() : _state(std::make_shared<State>()) {}

void FakeBackend::serveLiveStream(const std::string &urlPath, std::vector<FakeLiveStream> script, FakeLiveStream then) {
    struct Script {
        std::mutex mutex;
        std::vector<FakeLiveStream> next;
        FakeLiveStream then;
    };
    auto shared = std::make_shared<Script>();
    shared->next = std::move(script);
    shared->then = then;
    route("GET", urlPath, [shared](const FakeRequest &) {
        FakeResponse response;
        std::lock_guard lock(shared->mutex);
        if (shared->next.empty()) {
            response.live = shared->then;
        } else {
            response.live = shared->next.front();
            shared->next.erase(shared->next.begin());
        }
        return response;
    });
}

FakeBackend::~FakeBackend() {
    stop();
}

bool FakeBackend::start(int port) {
    State &s = *_state;
    if (s.server)
        return false;
    auto server = std::make_unique<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // httplib's default sets SO_REUSEPORT, which would let a second server bind a port that is in use.
    server->set_socket_options([ethernet = s.ethernetLikeBuffers](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        if (ethernet) {
            // Accepted connections inherit it, and a fixed size also ends the kernel's growing of it.
            int buffer = kLinkBufferBytes;
            ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
        }
    });
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(1000);

    State *state = &s;
    const httplib::Server::Handler catchAll = [state](const httplib::Request &req, httplib::Response &res) {
        state->handle(req, res, nullptr);
    };
    // Requests with a body come here before httplib has read it, so the body can be read at a scripted pace.
    const httplib::Server::HandlerWithContentReader withBody =
        [state](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
            state->handle(req, res, &reader);
        };
    server->Get(".*", catchAll);
    server->Post(".*", withBody);
    server->Put(".*", withBody);
    server->Patch(".*", withBody);
    server->Delete(".*", withBody);
    server->Options(".*", catchAll);

    const int bound = port == 0 ? server->bind_to_any_port(kHost) : (server->bind_to_port(kHost, port) ? port : -1);
    if (bound <= 0)
        return false;

    s.port = bound;
    s.stopping = false;
    s.listenerDone = false;
    s.server = std::move(server);
    s.listener = std::thread([state] {
        state->server->listen_after_bind();
        state->listenerDone = true;
    });
    // httplib's stop() does nothing until the accept loop runs, so do not return before it does. The loop marks
    // itself running as it starts, so this wait ends either way.
    while (!s.server->is_running() && !s.listenerDone)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (s.listenerDone) {
        stop();
        return false;
    }
    return true;
}

void FakeBackend::stop() {
    State &s = *_state;
    if (!s.server)
        return;
    {
        std::lock_guard lock(s.stopMutex);
        s.stopping = true;
    }
    s.stopRequested.notify_all();
    s.server->stop();
    while (!s.listenerDone) {
        shutdownConnectionsOnPort(s.port);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    s.listener.join();
    s.server.reset();
    s.port = 0;
}

void FakeBackend::rewriteBaseInJson(std::string base) {
    std::lock_guard lock(_state->mutex);
    _state->foreignBase = std::move(base);
}

void FakeBackend::editJsonAnswers(std::function<std::string(const std::string &)> edit) {
    std::lock_guard lock(_state->mutex);
    _state->jsonEdit = std::move(edit);
}

void FakeBackend::setAnswerDelayMs(int ms) {
    _state->answerDelayMs = std::max(ms, 0);
}

int FakeBackend::answerDelayMs() const {
    return _state->answerDelayMs;
}

void FakeBackend::setEthernetLikeBuffers(bool on) {
    _state->ethernetLikeBuffers = on;
}

bool FakeBackend::isRunning() const {
    return _state->server != nullptr;
}

int FakeBackend::port() const {
    return _state->port;
}

std::string FakeBackend::baseUrl() const {
    return "http://" + std::string(kHost) + ":" + std::to_string(port());
}

void FakeBackend::route(const std::string &method, const std::string &pattern, Handler handler) {
    std::lock_guard lock(_state->mutex);
    auto &routes = _state->routes;
    const auto same = std::find_if(routes.begin(), routes.end(), [&](const Route &route) {
        return route.method == method && route.pattern.text == pattern;
    });
    if (same != routes.end())
        same->handler = std::move(handler);
    else
        routes.push_back(Route{method, Pattern(pattern), std::move(handler)});
}

void FakeBackend::routeJson(const std::string &method, const std::string &pattern, std::string json, int status) {
    route(method, pattern, [json = std::move(json), status](const FakeRequest &) {
        return FakeResponse{status, json};
    });
}

void FakeBackend::serveFile(const std::string &urlPath, std::string bytes, std::string contentType,
                            FakeFileOptions options) {
    auto file = std::make_shared<const std::string>(options.gzip ? gzip(bytes) : std::move(bytes));
    Handler handler = [file, contentType = std::move(contentType), options](const FakeRequest &request) {
        return answerFile(request, *file, contentType, options);
    };
    route("GET", urlPath, handler);
    route("HEAD", urlPath, handler);
}

std::string FakeBackend::gzip(const std::string &bytes) {
    z_stream stream{};
    // 15 window bits, + 16 for the gzip wrapper.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&stream, uLong(bytes.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    out.resize(stream.total_out);
    return out;
}

void FakeBackend::fault(const std::string &method, const std::string &pattern, FakeFault fault) {
    if (fault.times == 0)
        return;
    std::lock_guard lock(_state->mutex);
    _state->faults.push_back(ScriptedFault{method, Pattern(pattern), std::move(fault)});
}

void FakeBackend::clearFaults() {
    std::lock_guard lock(_state->mutex);
    _state->faults.clear();
}

std::vector<FakeRequest> FakeBackend::requests() const {
    std::lock_guard lock(_state->mutex);
    return _state->log;
}

std::size_t FakeBackend::count(const std::string &method, const std::string &path) const {
    std::lock_guard lock(_state->mutex);
    return static_cast<std::size_t>(std::count_if(_state->log.begin(), _state->log.end(), [&](const FakeRequest &r) {
        return r.method == method && r.path == path;
    }));
}

void FakeBackend::clearLog() {
    std::lock_guard lock(_state->mutex);
    _state->log.clear();
}

bool FakeBackend::waitForRequests(std::size_t n, int timeoutMs) const {
    std::unique_lock lock(_state->mutex);
    return _state->logGrew.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return _state->log.size() >= n; });
}

int FakeBackend::refusedPort() {
    static const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            ::close(fd);
            return 0;
        }
        // The socket stays open and unlistened for the life of the process: connects get a reset.
        return static_cast<int>(ntohs(address.sin_port));
    }();
    return port;
}
