#pragma once

#include <memory>
#include <string>

// An HTTPS listener on 127.0.0.1 with a key and a self-signed certificate made at start (for "127.0.0.1" and
// "localhost"). It answers every GET with 200 and a short body. A client trusts it only when it adds
// certificatePem() to its trusted certificates.
class TlsListener {
public:
    TlsListener();
    ~TlsListener();
    TlsListener(const TlsListener &) = delete;
    TlsListener &operator=(const TlsListener &) = delete;

    bool start();
    int port() const;
    std::string baseUrl() const; // "https://127.0.0.1:PORT"
    std::string certificatePem() const;

private:
    struct State;
    std::unique_ptr<State> _state;
};
