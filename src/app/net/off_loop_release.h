#pragma once

#include <QRunnable>
#include <QThreadPool>

#include <utility>

// Lets a worker thread destroy a value that may hold a large decoded tree: freeing a million JSON values holds the
// event loop about as long as building them did. The pool deletes a finished task, and the value with it, on its own
// thread; without a pool (at exit) the value goes here.
template <typename T> void releaseOffLoop(T value) {
    class Held : public QRunnable {
    public:
        explicit Held(T held) : _held(std::move(held)) {}
        void run() override {}

    private:
        T _held;
    };
    if (QThreadPool *pool = QThreadPool::globalInstance())
        pool->start(new Held(std::move(value)));
}
