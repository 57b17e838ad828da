// The rate-limited signal check that lets long computations stop at Ctrl-C.
#include "comparison/signal_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace molvex {
namespace {

using namespace std::chrono_literals;

// Runs the handlers of a pending signal now, so that no test leaves one for the next.
void discard_pending_signals() {
    if (PyErr_CheckSignals() != 0) PyErr_Clear();
}

TEST(SignalCheck, RaisesKeyboardInterruptOncePastTheInterval) {
    SignalCheck check(0ms);
    PyErr_SetInterrupt();  // what Ctrl-C does: SIGINT becomes pending
    try {
        check.poll();
        ADD_FAILURE() << "the pending interrupt was not raised";
    } catch (pybind11::error_already_set& error) {
        EXPECT_TRUE(error.matches(PyExc_KeyboardInterrupt)) << error.what();
    }
    EXPECT_FALSE(PyErr_Occurred()) << "the error belongs to the exception, not the interpreter";
    discard_pending_signals();
}

TEST(SignalCheck, AsksTheInterpreterAtMostOncePerInterval) {
    SignalCheck check(100ms);
    PyErr_SetInterrupt();
    EXPECT_NO_THROW(check.poll()) << "the first interval has not passed yet";
    std::this_thread::sleep_for(110ms);
    EXPECT_TRUE(check.interrupted());
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyboardInterrupt));
    PyErr_Clear();
    PyErr_SetInterrupt();
    EXPECT_FALSE(check.interrupted()) << "asked again before the next interval";
    discard_pending_signals();
}

TEST(SignalCheck, WithoutSignalsNothingIsRaised) {
    SignalCheck check(0ms);
    for (int i = 0; i < 1000; ++i) ASSERT_NO_THROW(check.poll());
    EXPECT_FALSE(check.interrupted());
    EXPECT_FALSE(PyErr_Occurred());
}

}  // namespace
}  // namespace molvex
