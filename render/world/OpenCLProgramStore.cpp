/*
 * Keeps the entries and main programs in maps keyed by device, all guarded by one mutex. resize
 * must make an entry before a setter can fill it, and lookups by name rely on the name that
 * setGenericProgram gives the entry. Invalidation only clears a flag inside the shared program, so
 * holders of earlier references see it too.
 */
#include "render/world/OpenCLProgramStore.h"

#include <cassert>


OpenCLProgramStore::OpenCLProgramStore() {}

OpenCLProgramStore::~OpenCLProgramStore() {}


void OpenCLProgramStore::resize(size_t n)
{
	Lock lock(mutex);
	entries.resize(n);
}


void OpenCLProgramStore::setGenericProgram(size_t entry_index, OpenCLDeviceID device, const OpenCLStoredProgramRef& program, bool flag_1,
	bool flag_2)
{
	Lock lock(mutex);
	// at throws std::out_of_range for an index not below the current size.
	Entry& e = entries.at(entry_index);
	e.generic_programs[device] = program;
	e.flag_1 = flag_1;
	e.flag_2 = flag_2;
	// Name and flags belong to the entry, not the device, so the latest call sets them for every
	// device.
	e.name = program.nonNull() ? program->name : std::string();
}


void OpenCLProgramStore::setSpecialisedProgram(size_t entry_index, OpenCLDeviceID device, const OpenCLStoredProgramRef& program)
{
	Lock lock(mutex);
	entries.at(entry_index).specialised_programs[device] = program;
}


void OpenCLProgramStore::setMainProgram(int kind, OpenCLDeviceID device, const OpenCLStoredProgramRef& program)
{
	assert(kind == 0 || kind == 1);
	Lock lock(mutex);
	// Any nonzero kind selects slot 1, so the index stays within the array even where assert is
	// compiled out.
	main_programs[kind != 0][device] = program;
}


OpenCLStoredProgramRef OpenCLProgramStore::getMainProgram(int kind, OpenCLDeviceID device) const
{
	Lock lock(mutex);
	const auto& m = main_programs[kind != 0];
	const auto it = m.find(device);
	return it == m.end() ? OpenCLStoredProgramRef() : it->second;
}


// The caller must hold the lock. A matching entry without the device doesn't end the search, but a
// stored null reference does.
static OpenCLStoredProgramRef findByName(const std::vector<OpenCLProgramStore::Entry>& entries, OpenCLDeviceID device, const std::string& name,
	std::map<OpenCLDeviceID, OpenCLStoredProgramRef> OpenCLProgramStore::Entry::* programs)
{
	for(const OpenCLProgramStore::Entry& e : entries)
		if(e.name == name)
		{
			const auto it = (e.*programs).find(device);
			if(it != (e.*programs).end())
				return it->second;
		}
	return OpenCLStoredProgramRef();
}


OpenCLStoredProgramRef OpenCLProgramStore::getGenericProgram(OpenCLDeviceID device, const std::string& name) const
{
	Lock lock(mutex);
	return findByName(entries, device, name, &Entry::generic_programs);
}


// Invalidated programs are still returned, so callers must check isValid.
OpenCLStoredProgramRef OpenCLProgramStore::getSpecialisedProgram(OpenCLDeviceID device, const std::string& name) const
{
	Lock lock(mutex);
	return findByName(entries, device, name, &Entry::specialised_programs);
}


size_t OpenCLProgramStore::numEntries() const
{
	Lock lock(mutex);
	return entries.size();
}


OpenCLProgramStore::Entry OpenCLProgramStore::getEntry(size_t i) const
{
	Lock lock(mutex);
	return entries.at(i);
}


void OpenCLProgramStore::invalidateSpecialisedPrograms(const std::string& kernel_type_name)
{
	Lock lock(mutex);
	// The program's own name is compared too, since an entry without a generic program has no name
	// from one.
	for(Entry& e : entries)
		for(auto& device_program : e.specialised_programs)
			if(device_program.second.nonNull() && (e.name == kernel_type_name || device_program.second->name == kernel_type_name))
				device_program.second->valid.store(0, std::memory_order_release);
}


void OpenCLProgramStore::clear()
{
	Lock lock(mutex);
	entries.clear();
	main_programs[0].clear();
	main_programs[1].clear();
}
