#pragma once

#include <QObject>

// Cancels the requests it was handed to; a cancelled request fails with a cancel error.
class CancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return _cancelled; }
    void cancel() {
        if (_cancelled)
            return;
        _cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool _cancelled = false;
};
