/*
 * Accepts local connections and gives each one a tunnel object that answers the proxy handshake,
 * connects to the requested target and then copies bytes between the two sockets. Client bytes
 * gather in one buffer, from which each stage cuts off what it has understood. A tunnel is a child
 * of the relay, reports through a callback once its target is connected, and deletes itself when
 * either side ends.
 */
#include "socks5_relay.h"

#include <QPointer>
#include <QTcpSocket>
#include <QtEndian>

namespace {
// One client connection: the greeting, the CONNECT request, then bytes both ways.
class Tunnel : public QObject {
public:
    Tunnel(QTcpSocket *client, std::function<void(const QString &)> opened, QObject *parent)
        : QObject(parent), _client(client), _opened(std::move(opened)) {
        // Takes the socket over from the server, so that it lives until the tunnel goes; _client
        // is used without a null check.
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, &Tunnel::_readClient);
        connect(client, &QTcpSocket::disconnected, this, &Tunnel::_close);
    }

private:
    enum class Stage { greeting, request, piping };

    void _readClient() {
        _buffer += _client->readAll();
        if (_stage == Stage::greeting) {
            // Byte 1 counts the methods on offer: 05 01 00 is complete at 2 + 1 = 3 bytes. A
            // shorter greeting stays in the buffer until more arrives.
            if (_buffer.size() < 2 || _buffer.size() < 2 + quint8(_buffer[1]))
                return;
            if (_buffer[0] != 0x05)
                return _close();
            _buffer.remove(0, 2 + quint8(_buffer[1]));
            _client->write(QByteArray("\x05\x00", 2)); // no authentication
            _stage = Stage::request;
        }
        if (_stage == Stage::request) {
            if (!_readRequest())
                return;
        }
        if (_stage == Stage::piping && _target && !_buffer.isEmpty()) {
            _target->write(_buffer);
            _buffer.clear();
        }
    }

    // True once the request was read and the target connection started.
    bool _readRequest() {
        // Byte 4 is the name length of a domain-name target, so five bytes must be there before
        // the request's length can be worked out.
        if (_buffer.size() < 5)
            return false;
        const quint8 command = quint8(_buffer[1]);
        const quint8 type = quint8(_buffer[3]);
        QString host;
        int length = 0;
        if (type == 0x01) {
            length = 4 + 4 + 2;
            if (_buffer.size() < length)
                return false;
            host = QHostAddress(qFromBigEndian<quint32>(_buffer.constData() + 4)).toString();
        } else if (type == 0x04) {
            length = 4 + 16 + 2;
            if (_buffer.size() < length)
                return false;
            host = QHostAddress(reinterpret_cast<const quint8 *>(_buffer.constData() + 4)).toString();
        } else if (type == 0x03) {
            const int nameLength = quint8(_buffer[4]);
            // For "localhost" this is 4 + 1 + 9 + 2 = 16 bytes, with the port in the last two, 14
            // and 15.
            length = 4 + 1 + nameLength + 2;
            if (_buffer.size() < length)
                return false;
            host = QString::fromLatin1(_buffer.mid(5, nameLength));
        } else {
            _close();
            return false;
        }
        const quint16 port = qFromBigEndian<quint16>(_buffer.constData() + length - 2);
        _buffer.remove(0, length);
        if (command != 0x01) { // CONNECT only
            // The explicit size keeps the zero bytes, at which a plain C string would end.
            _client->write(QByteArray("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            _close();
            return false;
        }
        _target = new QTcpSocket(this);
        connect(_target, &QTcpSocket::connected, this, [this, host, port] {
            _client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            _stage = Stage::piping;
            _opened(host + QLatin1Char(':') + QString::number(port));
            // Bytes left over behind the request go out now; no further readyRead need come to
            // push them.
            if (!_buffer.isEmpty()) {
                _target->write(_buffer);
                _buffer.clear();
            }
        });
        connect(_target, &QTcpSocket::readyRead, this, [this] { _client->write(_target->readAll()); });
        connect(_target, &QTcpSocket::disconnected, this, &Tunnel::_close);
        connect(_target, &QTcpSocket::errorOccurred, this, [this] {
            // Once piping, the client would take a reply for the target's data, so the tunnel just
            // closes.
            if (_stage != Stage::piping)
                _client->write(QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)); // refused
            _close();
        });
        _target->connectToHost(host, port);
        return false; // the rest waits for the target
    }

    void _close() {
        // Disconnecting a socket can emit disconnected at once and lead back here, and a target's
        // error can be followed by its disconnected.
        if (_closing)
            return;
        _closing = true;
        if (_target)
            _target->disconnectFromHost();
        _client->disconnectFromHost();
        // Deferred, because this runs inside signals of sockets that the tunnel owns.
        deleteLater();
    }

    QTcpSocket *_client;
    QPointer<QTcpSocket> _target;
    std::function<void(const QString &)> _opened;
    QByteArray _buffer;
    Stage _stage = Stage::greeting;
    bool _closing = false;
};
} // namespace

Socks5Relay::Socks5Relay(QObject *parent) : QObject(parent) {
    connect(&_server, &QTcpServer::newConnection, this, &Socks5Relay::_accept);
}

bool Socks5Relay::start() {
    // Port 0 lets the system pick a free one, which port() reports afterwards.
    return _server.listen(QHostAddress::LocalHost, 0);
}

void Socks5Relay::_accept() {
    // One newConnection signal can stand for several waiting clients.
    while (QTcpSocket *client = _server.nextPendingConnection()) {
        new Tunnel(
            client,
            [this](const QString &target) {
                ++_tunnels;
                _lastTarget = target;
            },
            this);
    }
}
