#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// Why a route code cannot be decrypted. The message never quotes the code.
class EasyAESError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cipher of the route codes: Base64 of AES-128-CBC with PKCS#7 padding; the key and the IV are
// the MD5 digests of two pass phrases.
class EasyAES {
public:
    // With the build's pass phrases.
    static QString decryptString(const QString &text);
    // With the given pass phrases. Throws EasyAESError on invalid Base64, a ciphertext whose length
    // is not a multiple of 16, or invalid padding. Malformed UTF-8 in the plaintext is replaced.
    static QString decryptString(const QString &text, const QString &keyPhrase, const QString &ivPhrase);
    // The inverse, for whatever makes the codes (the sample server, tests).
    static QString encryptString(const QString &plain, const QString &keyPhrase, const QString &ivPhrase);

private:
    static QByteArray _md5Key(const QString &keyPhrase);
    static QByteArray _md5Iv(const QString &ivPhrase);
};
