/*
 * Draws ordinary random numbers from a member generator that can be reseeded, and secure bytes
 * directly from the system generator.
 */
#include "app_random.h"

AppRandom &AppRandom::instance() {
    static AppRandom random;
    return random;
}

AppRandom::AppRandom() {
    reseedFromSystem();
}

void AppRandom::seed(quint32 value) {
    _generator.seed(value);
}

void AppRandom::reseedFromSystem() {
    _generator.seed(QRandomGenerator::system()->generate());
}

quint32 AppRandom::bounded(quint32 highExclusive) {
    // Zero returns 0 without drawing, so the seeded sequence does not advance.
    return highExclusive == 0 ? 0 : _generator.bounded(highExclusive);
}

double AppRandom::nextDouble() {
    return _generator.generateDouble();
}

QByteArray AppRandom::secureBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    auto *system = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        bytes[i] = char(system->bounded(256));
    return bytes;
}

// Two hex digits per byte: 16 bytes give 32 characters.
QString AppRandom::secureHex(int byteCount) {
    return QString::fromLatin1(secureBytes(byteCount).toHex());
}
