/*
 * Runs a function on a new QThread while the calling thread waits in a local event loop, then
 * passes on its exception. The count of running calls is changed only on the calling side.
 */
#include "ui/widgets/background_call.h"

#include "core/base/error.h"

#include <QEventLoop>
#include <QThread>
#include <exception>
#include <memory>

namespace quillmere {

namespace {

int& running() {
    static int calls = 0;
    return calls;
}

} // namespace

bool backgroundCallRunning() {
    return running() > 0;
}

void detail::runOnWorker(const std::function<void()>& work) {
    if (running() > 0) {
        throw Error(ErrorKind::limit,
                    "Another request to BioStar 2 is still running; try again when it ends");
    }
    ++running();
    // An exception must not leave the thread's function, so it is carried across and rethrown
    // here.
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // The finished signal comes shortly before the thread really ends, and a QThread must not be
    // destroyed while running.
    worker->wait();
    --running();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace quillmere
