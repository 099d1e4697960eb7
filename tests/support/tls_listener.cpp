/*
 * Makes a fresh key and self-signed certificate, then serves HTTPS with them from a background
 * thread on a loopback port. start() works in a fixed order (key, certificate, server, port,
 * thread) and returns false at the first checked step that fails; what was made by then stays in
 * State for the destructor to release. The getters read that same State, so their results are of
 * use only after start() has returned true.
 */
#include "tls_listener.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <thread>

struct TlsListener::State {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = -1;
};

namespace {
bool addExtension(X509 *cert, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}
} // namespace

TlsListener::TlsListener() : _state(std::make_unique<State>()) {}

TlsListener::~TlsListener() {
    // Stopping comes before joining: listen_after_bind() returns only when the server stops. The
    // thread uses the server, so it must end before the server is destroyed.
    if (_state->server)
        _state->server->stop();
    if (_state->thread.joinable())
        _state->thread.join();
    _state->server.reset();
    X509_free(_state->cert);
    EVP_PKEY_free(_state->key);
}

bool TlsListener::start() {
    // An EC key: quick to make, so every listener can have its own.
    _state->key = EVP_EC_gen("prime256v1");
    _state->cert = X509_new();
    if (!_state->key || !_state->cert)
        return false;
    X509 *cert = _state->cert;
    // The version field counts from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), long(reinterpret_cast<std::uintptr_t>(this) & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, _state->key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"), -1, -1,
                               0);
    // The issuer equals the subject because the certificate signs itself. Every field must be set
    // before X509_sign, whose signature covers them.
    X509_set_issuer_name(cert, name);
    if (!addExtension(cert, NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
        X509_sign(cert, _state->key, EVP_sha256()) == 0)
        return false;

    _state->server = std::make_unique<httplib::SSLServer>(_state->cert, _state->key);
    if (!_state->server->is_valid())
        return false;
    // One request per connection, so stopping never waits out a client's kept-alive connection.
    _state->server->set_keep_alive_max_count(1);
    _state->server->Get(".*", [](const httplib::Request &, httplib::Response &res) {
        res.status = 200;
        res.set_content("secure", "text/plain");
    });
    _state->port = _state->server->bind_to_any_port("127.0.0.1");
    if (_state->port <= 0)
        return false;
    // The port is bound before the thread starts, so its number is known when start() returns.
    _state->thread = std::thread([this] { _state->server->listen_after_bind(); });
    return true;
}

int TlsListener::port() const {
    return _state->port;
}

std::string TlsListener::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(_state->port);
}

std::string TlsListener::certificatePem() const {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, _state->cert);
    char *data = nullptr;
    // data points into the BIO's own memory, so the string copies it before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, std::size_t(size));
    BIO_free(bio);
    return pem;
}
