#pragma once

#include <string>

// Facts about the running process.
namespace kvu {

// The full path, links resolved, of the module file (program or shared
// library) that holds this code: each deliverable links its own copy, so a
// library reports itself, not the program that loaded it.
std::string getModuleFilePath();

// The processor time of the whole process (all threads, user and system), in
// milliseconds.
double getProcessCpuTime();
}  // namespace kvu
