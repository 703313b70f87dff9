#pragma once

// Built-in test run of "--test". This build has none: reports so and ends the process with
// status 1.
[[noreturn]] void runTests();
