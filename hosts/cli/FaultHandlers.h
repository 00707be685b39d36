#pragma once

// clfenu's -segvcatch: hardware faults of the program's run end the process
// with a clear text instead of a core dump.
//
// A C++ exception cannot leave a signal handler safely (the faulting frame
// was not compiled to throw, and the state at a fault is unknown), so a
// handler reports and ends the process; no enclosing evaluation sees the
// fault.
namespace FENU_Command_Line {

// A handler of a fault; it never returns.
using FaultHandler = void (*)();

// The access-violation handler for SIGSEGV and SIGBUS (a stack overflow is a
// SIGSEGV too), the division handler for integer division by zero, and an
// alternate signal stack for the calling thread.
void installFaultHandlers();

// Store the handler and catch the signals; each returns the handler stored
// before. A caught signal without a stored handler (null), and every SIGFPE
// other than an integer division by zero, gets the signal's default action.
FaultHandler setAccessViolationHandler(FaultHandler handler);
FaultHandler setDivideByZeroHandler(FaultHandler handler);

// Gives the calling thread an alternate signal stack unless it has one, so
// that a stack overflow on it reaches the handler. A thread without one
// that overflows its stack gets the default action.
void ensureFaultStack();

// Write "[FENU::segvcatch] Segmentation fault!" or "[FENU::segvcatch] Float
// point error!" and a newline to standard output and end the process with
// exit code 255, as an error that reaches the entry point does.
[[noreturn]] void exitOnAccessViolation();
[[noreturn]] void exitOnDivideByZero();

}  // namespace FENU_Command_Line
