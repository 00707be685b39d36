#pragma once

#include "fenucore/types/DataType.h"

namespace FENU_DataTypes {

// Storage of a process-wide type object (Undefined, the primes). It is
// constant-initialised, so it exists before any code runs and needs no
// guard, and it is never destroyed: handles held by objects that are
// destroyed late in process exit may still release it. Its count starts
// with its own reference, which is never given back.
template <class T>
union SharedTypeInstance {
  T object;

  constexpr SharedTypeInstance() noexcept : object() {}
  ~SharedTypeInstance() {}

  // The object with one more reference, which the caller owns.
  DataTypeImp* Share() noexcept {
    object.AddRef();
    return &object;
  }
};

}  // namespace FENU_DataTypes
