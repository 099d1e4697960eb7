/*
 * Checks how a scanned code becomes an API base address: Base64 text is decrypted with AES, read
 * as JSON and its address is vetted. The helpers build such codes with OpenSSL directly, so the
 * decoder is measured against an independent encoder. Failures fall into two messages, one for
 * text that cannot be decrypted and one for contents that are not accepted. The last test goes
 * through the phrases of the build settings and the model's change signal.
 */
#include "test_env.h"

#include "generated/build_settings.h"
#include "vm/scan/qr_scanner_view_model.h"

#include <QSignalSpy>
#include <QtTest>

#include <openssl/evp.h>

namespace {
const QString kKey = QStringLiteral("tests-only-key-phrase-words"); // 27 characters, like the build's
const QString kIv = QStringLiteral("tests-only-iv-phrase-words");   // 26
const QString kOtherKey = QStringLiteral("other-tests-key-phrase-word");

// MD5 turns a phrase of any length into 16 bytes, which is both the AES-128 key size and the CBC
// block size, so the same helper serves for key and IV.
QByteArray md5(const QString &phrase) {
    const QByteArray bytes = phrase.toUtf8();
    QByteArray digest(16, '\0');
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
               EVP_md5(), nullptr);
    return digest;
}

// A code as whatever makes them would: AES-128-CBC with PKCS#7 over the bytes, then Base64.
QString encrypt(const QByteArray &plain, const QString &key = kKey, const QString &iv = kIv) {
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    const QByteArray k = md5(key);
    const QByteArray i = md5(iv);
    // PKCS#7 adds between 1 and 16 bytes, so 16 spare bytes are always enough. A plaintext of 16
    // bytes becomes 32, and an empty one becomes 16.
    QByteArray out(plain.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char *>(k.constData()),
                       reinterpret_cast<const unsigned char *>(i.constData()));
    EVP_EncryptUpdate(context, o, &written, reinterpret_cast<const unsigned char *>(plain.constData()),
                      int(plain.size()));
    // The padded last block goes right behind what the update wrote. For the 5 bytes of "hello"
    // the update writes 0 and this call 16, and the buffer of 21 is then cut to 16.
    EVP_EncryptFinal_ex(context, o + written, &last);
    EVP_CIPHER_CTX_free(context);
    out.resize(written + last);
    return QString::fromLatin1(out.toBase64());
}
} // namespace

class TestQrScannerViewModel : public QObject {
    Q_OBJECT
private slots:
    void decodingRouteCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("baseOrMessage");
        const QString decryptFailed = QStringLiteral("解密失败");
        const QString invalid = QStringLiteral("二维码内容无效或密钥不匹配");
        // The slash at the end of the address is dropped, so paths can be appended to the result
        // in one way.
        QTest::newRow("valid") << encrypt("{\"f\":\"o\",\"tavro\":\"https://x/\"}") << true << "https://x";
        QTest::newRow("valid, other keys ignored")
            << encrypt("{\"v\":2,\"f\":\"o\",\"tavro\":\"http://127.0.0.1:18080\"}") << true
            << "http://127.0.0.1:18080";
        QTest::newRow("empty tavro is still a code") << encrypt("{\"f\":\"o\",\"tavro\":\"\"}") << true << "";
        QTest::newRow("bad Base64") << QStringLiteral("not base64!") << false << decryptFailed;
        QTest::newRow("not Latin-1") << QStringLiteral("二维码") << false << decryptFailed;
        // Valid Base64, but its 20 bytes are no whole number of AES blocks.
        QTest::newRow("length not a multiple of 16")
            << QString::fromLatin1(QByteArray(20, 'x').toBase64()) << false << decryptFailed;
        QTest::newRow("empty text") << QString() << false << decryptFailed;
        // From here on the text decrypts and the contents are refused. Even an empty plaintext is
        // one full block of padding, so it passes decryption and fails only as JSON.
        QTest::newRow("empty plaintext") << encrypt("") << false << invalid;
        QTest::newRow("a list") << encrypt("[]") << false << invalid;
        QTest::newRow("other form") << encrypt("{\"f\":\"x\",\"tavro\":\"https://x\"}") << false << invalid;
        QTest::newRow("tavro not a text") << encrypt("{\"f\":\"o\",\"tavro\":1}") << false << invalid;
        QTest::newRow("tavro without form") << encrypt("{\"tavro\":1}") << false << invalid;
        QTest::newRow("not JSON") << encrypt("hello") << false << invalid;
        QTest::newRow("malformed UTF-8") << encrypt("\xff\xfe{") << false << invalid;
        // Each address breaks one rule: another scheme or none at all, user info before the host
        // (even when empty), a query, a fragment, or no host.
        for (const char *refused : {"javascript:x", "https://u:p@h", "https://@h", "https://h?x", "https://h#f",
                                    "ftp://h", "h.com", "https://"})
            QTest::newRow(refused) << encrypt(QByteArray("{\"f\":\"o\",\"tavro\":\"") + refused + "\"}") << false
                                   << invalid;
    }
    void decodingRouteCodes() {
        QFETCH(QString, code);
        QFETCH(bool, success);
        QFETCH(QString, baseOrMessage);
        const DecodeResult result = QRScannerViewModel::decodeQrResult(code, kKey, kIv);
        QCOMPARE(result.isSuccess, success);
        if (success) {
            // Comparing optionals keeps an empty address apart from a missing one, which the row
            // with the empty tavro needs.
            QCOMPARE(result.baseUrl, std::optional(baseOrMessage));
            QCOMPARE(result.errorMessage, std::nullopt);
        } else {
            QCOMPARE(result.errorMessage, std::optional(baseOrMessage));
            QCOMPARE(result.baseUrl, std::nullopt);
        }
    }

    // A code made for other pass phrases fails one way or the other, never as a success.
    void otherPassPhrasesNeverSucceed() {
        const QStringList failures{QStringLiteral("解密失败"), QStringLiteral("二维码内容无效或密钥不匹配")};
        // A wrong key usually breaks the padding, but about one time in 256 the garbled last byte
        // is 1 and passes for valid padding. The garbage then has to fail as contents, hence the
        // two accepted messages. The inputs are fixed, so every run gives the same results.
        for (int n = 0; n < 40; ++n) {
            const QString code =
                encrypt(QByteArray("{\"f\":\"o\",\"tavro\":\"https://api") + QByteArray::number(n) + ".example\"}",
                        kOtherKey, kIv);
            const DecodeResult result = QRScannerViewModel::decodeQrResult(code, kKey, kIv);
            QVERIFY(!result.isSuccess);
            QVERIFY(failures.contains(result.errorMessage.value_or(QString())));
        }
    }

    void buildPhrasesDecodeWhatTheirCodesSay() {
        QRScannerViewModel model;
        const QString code = encrypt("{\"f\":\"o\",\"tavro\":\"https://api.example\"}",
                                     QString::fromUtf8(BuildSettings::kQrKeyPassphrase),
                                     QString::fromUtf8(BuildSettings::kQrIvPassphrase));
        // The overload without phrases has to use those of the build settings, or this code would
        // not decrypt.
        QCOMPARE(model.decodeQrResult(code).baseUrl, std::optional(QStringLiteral("https://api.example")));
        QCOMPARE(QString::fromUtf8(BuildSettings::kQrKeyPassphrase).size(), 27);
        QCOMPARE(QString::fromUtf8(BuildSettings::kQrIvPassphrase).size(), 26);
        // Created after the decoding, so the one signal counted belongs to setApiBaseUrl.
        QSignalSpy changed(&model, &QRScannerViewModel::changed);
        model.setApiBaseUrl(QStringLiteral("https://api.example"));
        QCOMPARE(changed.size(), 1);
    }
};

QY_TEST_MAIN(TestQrScannerViewModel)
#include "tst_qr_scanner_view_model.moc"
