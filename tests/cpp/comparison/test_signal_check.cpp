// The rate-limited signal check that lets long computations stop at Ctrl-C.
#include "comparison/signal_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace molvex {
namespace {

using namespace std::chrono_literals;

// Runs the handlers of a pending signal now, so that no test leaves one for the next.
void discard_pending_signals() {
    if (PyErr_CheckSignals() != 0) PyErr_Clear();
}

// The interpreter turns Ctrl-C into KeyboardInterrupt only while its own handler is in place,
// and it leaves SIGINT alone when the process started with it ignored (a background job). A
// test that raises an interrupt installs that handler for its own duration.
class PythonCtrlCHandler {
public:
    PythonCtrlCHandler()
        : signal_module(pybind11::module_::import("signal")),
          previous(signal_module.attr("signal")(SIGINT,
                                                signal_module.attr("default_int_handler"))) {}
    PythonCtrlCHandler(const PythonCtrlCHandler&) = delete;
    PythonCtrlCHandler& operator=(const PythonCtrlCHandler&) = delete;
    // None stands for a handler installed outside Python, which Python cannot put back.
    ~PythonCtrlCHandler() {
        if (!previous.is_none()) signal_module.attr("signal")(SIGINT, previous);
    }

private:
    pybind11::module_ signal_module;
    pybind11::object previous;
};

TEST(SignalCheck, RaisesKeyboardInterruptOncePastTheInterval) {
    PythonCtrlCHandler ctrl_c;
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
    PythonCtrlCHandler ctrl_c;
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
