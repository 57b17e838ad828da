// Ctrl-C for long computations on the calling Python thread. The interpreter runs its signal
// handlers only between bytecodes, so a C++ loop that works for seconds has to ask for them; a
// steady clock limits how often it asks, so the check costs nothing next to the work.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>

namespace molvex {

// Only the thread that holds the interpreter lock may use it; worker threads stop at a flag that
// this thread sets when `interrupted` says so. Signal handlers are Python code and may reach the
// ensemble: check only where its data is consistent and no worker reads it.
class SignalCheck {
public:
    using Clock = std::chrono::steady_clock;
    // Well below the 0.2 s within which a long call must notice Ctrl-C.
    static constexpr std::chrono::milliseconds default_interval{50};

    explicit SignalCheck(Clock::duration interval = default_interval)
        : interval(interval), next_check(Clock::now() + interval) {}

    // At most once per interval: runs the pending signal handlers. True when one of them raised;
    // the Python error (KeyboardInterrupt for Ctrl-C) is then set, ready for error_already_set.
    bool interrupted() {
        const Clock::time_point now = Clock::now();
        if (now < next_check) return false;
        next_check = now + interval;
        return PyErr_CheckSignals() != 0;
    }

    // As `interrupted`, but throws the handler's error as pybind11::error_already_set, which the
    // binding layer hands back to the Python caller unchanged.
    void poll() {
        if (interrupted()) throw pybind11::error_already_set();
    }

private:
    Clock::duration interval;
    Clock::time_point next_check;
};

}  // namespace molvex
