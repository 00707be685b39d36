#include "fenucore/evaluator/EvCellMemoryPool.h"

namespace FENU_Evaluator {

constinit thread_local ThreadCellPools* tlsThreadCellPools __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

// Set when the calling thread's pools have ended: they are not made again.
constinit thread_local bool cellPoolsEnded = false;

}  // namespace

ThreadCellPools::ThreadCellPools() { tlsThreadCellPools = this; }

// Runs before the pools themselves end, so nothing reaches them meanwhile.
ThreadCellPools::~ThreadCellPools() {
  tlsThreadCellPools = nullptr;
  cellPoolsEnded = true;
}

ThreadCellPools* threadCellPools() {
  if (ThreadCellPools* pools = tlsThreadCellPools) return pools;
  if (cellPoolsEnded) return nullptr;
  static thread_local ThreadCellPools pools;
  return &pools;
}

void* allocateThreadCell() { return allocateCells<1>(); }

void freeThreadCell(void* cell) { freeCells<1>(cell); }

}  // namespace FENU_Evaluator
