#pragma once

#include <cstddef>

// What the DB2 call-level interface tells of its locator store, apart from
// the interface itself so that a program of the other build can ask too.
namespace cli {

// The locators held over all connections, and how many were ever made.
std::size_t heldLocators();
std::size_t madeLocators();

}  // namespace cli
