#pragma once

#include <string>

// SIGINT and SIGTERM as a request to stop: the first one is only recorded, for the render and
// network-node loops to poll. A second one within the grace time of the first is the same
// request arriving twice (`timeout` and a signal to the process group each deliver one): it is
// ignored and the stop under way, with its save, goes on. A second one after the grace time
// ends the process at once with 128 + its number, after writing the stop notice (below) to
// standard error. Installing is idempotent; the last grace time given counts.
const double DEFAULT_STOP_GRACE_SECONDS = 2.0;
void installStopSignalHandlers(double grace_seconds = DEFAULT_STOP_GRACE_SECONDS);

// The number of the first stop signal received, 0 when none.
int stopSignalReceived();

// Forgets a received signal (for tests, and for a program that has handled it).
void clearStopSignal();

// The line written to standard error when a second stop request ends the process; the text
// must stay valid while the handlers are installed (a literal). Null restores the default; an
// empty text writes nothing.
void setForcedStopNotice(const char* text);

// While set, a first stop request ends the process at once too (128 + its number), after
// writing the notice: for phases with nothing to save (loading a scene), whose long reads do
// not look at the request.
void setStopEndsAtOnce(bool at_once);

// A file being written (the temporary file of a save) that a stop request ending the process at
// once removes first, so that an interrupted save leaves nothing beside its output. The file
// is the writer's again (to move or remove) once the object is gone. Up to 64 files are kept
// at a time (one per save under way); a file beyond that, or with a path of 4096 bytes or
// more, is not removed.
class RemovedOnForcedStop
{
public:
	RemovedOnForcedStop() : slot(-1) {}
	explicit RemovedOnForcedStop(const std::string& path);
	~RemovedOnForcedStop();
	// Kept from before the file is made, so that no moment passes where it is there and not
	// kept: the path another file of the same name already had is given up with clear().
	void keep(const std::string& path);
	void clear();
	RemovedOnForcedStop(const RemovedOnForcedStop&) = delete;
	RemovedOnForcedStop& operator=(const RemovedOnForcedStop&) = delete;

private:
	int slot; // -1: not kept
};
