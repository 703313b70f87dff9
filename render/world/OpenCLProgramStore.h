#pragma once

#include "core/Mutex.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// OpenCL's device id (a pointer to an opaque driver object); only compared here.
struct _cl_device_id;
typedef _cl_device_id* OpenCLDeviceID;


// One built OpenCL program of the GPU path tracer, shared by the builder tasks and the GPU
// render threads. The built program is the GPU tracer's own counted object; the store only
// holds it.
class OpenCLStoredProgram : public ThreadSafeRefCounted
{
public:
	OpenCLStoredProgram(const std::string& name_, const Reference<ThreadSafeRefCounted>& program_) : name(name_), program(program_), valid(1) {}

	bool isValid() const { return valid.load(std::memory_order_acquire) != 0; }

	std::string name; // "main", else the material kernel type name
	Reference<ThreadSafeRefCounted> program;
	// 1 when made. A specialised program whose material changed is set to 0, so the render
	// threads, which read it without the store's lock, fall back to the generic program.
	std::atomic<int64_t> valid;
};

typedef Reference<OpenCLStoredProgram> OpenCLStoredProgramRef;


// The world's per-device OpenCL programs: one entry per material type with its generic and
// specialised programs, plus two main programs. Every operation holds the store's lock for its
// whole duration; programs leave the store only as new references.
class OpenCLProgramStore
{
public:
	OpenCLProgramStore();
	~OpenCLProgramStore();

	// n entries; new ones empty, surplus ones destroyed.
	void resize(size_t n);

	// Stores the entry's generic program for the device, sets the entry's two flags and takes the
	// program's name as the entry's name.
	void setGenericProgram(size_t entry_index, OpenCLDeviceID device, const OpenCLStoredProgramRef& program, bool flag_1, bool flag_2);
	void setSpecialisedProgram(size_t entry_index, OpenCLDeviceID device, const OpenCLStoredProgramRef& program);
	// kind: 0 or 1.
	void setMainProgram(int kind, OpenCLDeviceID device, const OpenCLStoredProgramRef& program);

	OpenCLStoredProgramRef getMainProgram(int kind, OpenCLDeviceID device) const;
	// The program of the first entry (in index order) with that name that has one for the device;
	// null when none has.
	OpenCLStoredProgramRef getGenericProgram(OpenCLDeviceID device, const std::string& name) const;
	OpenCLStoredProgramRef getSpecialisedProgram(OpenCLDeviceID device, const std::string& name) const;

	// Marks every specialised program of the kernel type (by entry or program name) invalid, on
	// every device.
	void invalidateSpecialisedPrograms(const std::string& kernel_type_name);
	// No entries and no main programs.
	void clear();

	struct Entry
	{
		Entry() : flag_1(false), flag_2(false) {}

		std::string name;
		bool flag_1; // meanings belong to the GPU tracer's program builder
		bool flag_2;
		std::map<OpenCLDeviceID, OpenCLStoredProgramRef> generic_programs;
		std::map<OpenCLDeviceID, OpenCLStoredProgramRef> specialised_programs;
	};

	// Copies of the entries' names and flags (for the builder and tests).
	size_t numEntries() const;
	Entry getEntry(size_t i) const;

private:
	OpenCLProgramStore(const OpenCLProgramStore&) = delete;
	OpenCLProgramStore& operator=(const OpenCLProgramStore&) = delete;

	std::vector<Entry> entries;
	std::map<OpenCLDeviceID, OpenCLStoredProgramRef> main_programs[2];
	mutable Mutex mutex;
};
