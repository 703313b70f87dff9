#pragma once

// SIGINT and SIGTERM as a request to stop: the first one is only recorded, for the render and
// network-node loops to poll; a second one ends the process at once with 128 + its number.
// Installing is idempotent.
void installStopSignalHandlers();

// The number of the first stop signal received, 0 when none.
int stopSignalReceived();

// Forgets a received signal (for tests, and for a program that has handled it).
void clearStopSignal();
