#pragma once

// What the test driver "dbxTest.so" counts, read through its entry
//   extern "C" const TestDbDriverCounters* TestDbDriverCounts();
struct TestDbDriverCounters {
  int createSession;
  int rollback;  // of sessions
  int release;   // of sessions
  int commit;    // of outermost transactions
  int commands;  // statements run by ExecuteCommand
};

// The one password the test driver accepts.
inline constexpr const char* kTestDbPassword = "s3cret";
