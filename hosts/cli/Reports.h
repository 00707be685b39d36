#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The -memory reports of clfenu, as lines without line ends.
namespace FENU_Command_Line {

// The extendable-stack figures of one evaluation, in this order: used
// initial stack size (bytes), thread limit and global limit (blocks, -1 for
// none), configured initial stack size and block size (bytes), top global
// usage, longest block sequence and total blocks allocated (blocks), number
// of block allocations.
using StackFigures = std::span<const int64_t, 9>;

// Clears lines and writes the zone-manager table of the pools that counted
// anything; with verbose also the detailed table of each manager's pools.
void buildMemoryReport(std::vector<std::string>& lines, bool verbose);

// Appends the stack report when the run used the extendable stack.
void buildStackReport(std::vector<std::string>& lines, StackFigures figures, bool extendableStack);

// A byte count rounded to the nearest unit: "10239 B", "10 KiB", ... up to
// TiB; each unit is used while the number stays at most 10239.
std::string bytesText(uint64_t bytes);

}  // namespace FENU_Command_Line
