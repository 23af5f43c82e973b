#pragma once

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace korvo {

// What a piece of work off the GUI thread came to: its value, or what it threw.
template <class Result> struct OffThreadOutcome {
    std::optional<Result> value;
    std::exception_ptr error;

    // The value, or the exception again, for the failure boundary of the caller.
    Result take() {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
};

// Runs slow work (a key derivation) on a thread of its own and hands the outcome back on the GUI
// thread, so that the event loop keeps running meanwhile. One piece of work at a time. Going, it
// waits for the work in hand: the thread never outlives the objects the work was given.
class OffThread : public QObject {
public:
    explicit OffThread(QObject* parent = nullptr) : QObject(parent) {}
    ~OffThread() override { join(); }

    bool busy() const { return busy_; }

    // `done` gets an OffThreadOutcome on the GUI thread, unless this object has gone by then.
    template <class Work, class Done> void start(Work work, Done done) {
        using Result = std::invoke_result_t<Work&>;
        join();
        busy_ = true;
        auto outcome = std::make_shared<OffThreadOutcome<Result>>();
        auto finish = std::make_shared<Done>(std::move(done));
        thread_ = std::thread([this, work = std::move(work), outcome, finish]() mutable {
            if (const auto delay = slowDown(); delay.count() > 0) {
                std::this_thread::sleep_for(delay);
            }
            try {
                outcome->value.emplace(work());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            // Posted to this object: should it go first, the event goes with it.
            QMetaObject::invokeMethod(
                this,
                [this, outcome, finish] {
                    join();
                    busy_ = false;
                    (*finish)(std::move(*outcome));
                },
                Qt::QueuedConnection);
        });
    }

    // Tests make every piece of work take at least this long, to see the GUI go on meanwhile.
    static std::chrono::milliseconds& slowDown() {
        static std::chrono::milliseconds delay{0};
        return delay;
    }

private:
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::thread thread_;
    bool busy_ = false;
};

} // namespace korvo
