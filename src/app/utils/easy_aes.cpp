/*
 * Turns route codes into text and back with AES-128-CBC, calling libcrypto through function
 * pointers looked up at run time. Decryption checks the Base64 and the length first, then both
 * directions meet in run(), which gets its key and IV as MD5 digests of the pass phrases. Failures
 * to load the library, set up the cipher or decode the code surface as EasyAESError, so callers of
 * either direction need to be ready for it.
 */
#include "utils/easy_aes.h"

#include "generated/build_settings.h"

#include <QCryptographicHash>
#include <QLibrary>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <memory>

namespace {
constexpr int kBlockSize = 16;

// OpenSSL's libcrypto, loaded by the first use of the cipher: linked, it cost every start a few milliseconds
// before the first screen, and only route codes need it.
struct Evp {
    // decltype takes the exact signatures from OpenSSL's headers without calling the functions, so
    // nothing here has to be linked.
    decltype(&EVP_CIPHER_CTX_new) newContext = nullptr;
    decltype(&EVP_CIPHER_CTX_free) freeContext = nullptr;
    decltype(&EVP_aes_128_cbc) aes128Cbc = nullptr;
    decltype(&EVP_CipherInit_ex) init = nullptr;
    decltype(&EVP_CipherUpdate) update = nullptr;
    decltype(&EVP_CipherFinal_ex) final = nullptr;
};

template <class Function> void resolve(QLibrary &library, const char *name, Function &function) {
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function)
        throw EasyAESError(std::string("libcrypto has no ") + name);
}

// Throws EasyAESError when libcrypto cannot be loaded; the next use tries again.
const Evp &evp() {
    // A static local is initialised once, even with several threads calling; if the initialiser
    // throws, it stays uninitialised, which is why the next call tries the load again.
    static const Evp functions = [] {
        // Stays loaded for the life of the process.
        QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
        if (!library.load())
            throw EasyAESError("cannot load libcrypto: " + library.errorString().toStdString());
        Evp loaded;
        resolve(library, "EVP_CIPHER_CTX_new", loaded.newContext);
        resolve(library, "EVP_CIPHER_CTX_free", loaded.freeContext);
        resolve(library, "EVP_aes_128_cbc", loaded.aes128Cbc);
        resolve(library, "EVP_CipherInit_ex", loaded.init);
        resolve(library, "EVP_CipherUpdate", loaded.update);
        resolve(library, "EVP_CipherFinal_ex", loaded.final);
        return loaded;
    }();
    return functions;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray run(const QByteArray &input, const QByteArray &key, const QByteArray &iv, bool encrypt) {
    const Evp &crypto = evp();
    // The deleter is the loaded free function, so the context is released on the throwing paths
    // below as well.
    CipherContext context(crypto.newContext(), crypto.freeContext);
    if (!context)
        throw EasyAESError("cannot create a cipher context");
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    // The cipher reads 16 bytes from each pointer without being told a length, so key and IV must
    // be that long; MD5 digests are exactly 16 bytes.
    if (crypto.init(context.get(), crypto.aes128Cbc(), nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) != 1)
        throw EasyAESError("cannot initialise the cipher");
    // Padding adds 1 to 16 bytes when encrypting, so one extra block is enough: 16 bytes of input
    // become 32.
    QByteArray output(input.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    if (crypto.update(context.get(), reinterpret_cast<unsigned char *>(output.data()), &written,
                      reinterpret_cast<const unsigned char *>(input.constData()), int(input.size())) != 1)
        throw EasyAESError("cannot run the cipher");
    int last = 0;
    // Decryption holds back the last block until this call, which checks and strips its padding;
    // encryption writes the padded last block here.
    if (crypto.final(context.get(), reinterpret_cast<unsigned char *>(output.data()) + written, &last) != 1)
        throw EasyAESError("invalid padding");
    // Trims the spare room. For a 20-byte text, decrypting its 32 bytes gives 16 from the update
    // and 4 from the final step.
    output.resize(written + last);
    return output;
}
} // namespace

QByteArray EasyAES::_md5Key(const QString &keyPhrase) {
    return QCryptographicHash::hash(keyPhrase.toUtf8(), QCryptographicHash::Md5);
}

QByteArray EasyAES::_md5Iv(const QString &ivPhrase) {
    return QCryptographicHash::hash(ivPhrase.toUtf8(), QCryptographicHash::Md5);
}

QString EasyAES::decryptString(const QString &text) {
    return decryptString(text, QString::fromUtf8(BuildSettings::kQrKeyPassphrase),
                         QString::fromUtf8(BuildSettings::kQrIvPassphrase));
}

QString EasyAES::decryptString(const QString &text, const QString &keyPhrase, const QString &ivPhrase) {
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                             QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns anything outside Latin-1 into "?", which the strict decoder refuses.
    if (!decoded || text.contains(QChar(u'?')))
        throw EasyAESError("invalid Base64");
    const QByteArray &cipher = *decoded;
    // Padded ciphertext has at least one whole block, so an empty result or, say, 24 bytes is
    // refused before the cipher runs.
    if (cipher.isEmpty() || cipher.size() % kBlockSize != 0)
        throw EasyAESError("the ciphertext is not a whole number of blocks");
    return QString::fromUtf8(run(cipher, _md5Key(keyPhrase), _md5Iv(ivPhrase), false));
}

QString EasyAES::encryptString(const QString &plain, const QString &keyPhrase, const QString &ivPhrase) {
    // An empty text still encrypts to one block of padding: 16 bytes, or 24 Base64 characters.
    return QString::fromLatin1(run(plain.toUtf8(), _md5Key(keyPhrase), _md5Iv(ivPhrase), true).toBase64());
}
