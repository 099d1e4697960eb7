#pragma once

// Readable QCOMPARE failures for the nullable values that records and results carry.
#include <QByteArray>
#include <QString>
#include <QTest>

#include <optional>

namespace QTest {
template <> inline char *toString(const std::optional<QString> &text) {
    return text ? toString(*text) : qstrdup("<null>");
}
template <> inline char *toString(const std::optional<qint64> &number) {
    return number ? qstrdup(QByteArray::number(*number).constData()) : qstrdup("<null>");
}
} // namespace QTest
