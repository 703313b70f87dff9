/*
 * Writes the objects reachable from a list of roots to one binary file and builds them again from
 * it. Saving numbers the objects, writes a chunk for each in that order with its references given
 * as numbers, and ends with the root list. Loading creates the objects in file order, so positions
 * match the numbers, then checks all numbers, and only then links the objects. MemorySave and
 * MemoryLoad do the chunk work on a string in memory; the same interfaces are passed to each
 * object's own Save and Load. Both functions return false with a message in error when they fail.
 */
#include "exporters/max/fakehost/SceneFile.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/ParamBlock.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace MaxSDK
{

ISave::~ISave() {}
ILoad::~ILoad() {}

// Null is written as an empty string. The closing zero is written too, and ReadWStringChunk stops
// at it.
IOResult ISave::WriteWString(const MCHAR* text)
{
	ULONG written = 0;
	const std::string s = text ? text : "";
	return Write(s.c_str(), (ULONG)s.size() + 1, &written);
}

namespace
{

constexpr char magic[4] = { 'V', 'M', 'X', 'S' };
// The top bit of a chunk's length marks a chunk that holds other chunks, which leaves 31 bits for
// the length itself.
constexpr uint32_t CONTAINER_BIT = 0x80000000u;
// Two bytes of id and four of length. The stored length counts these six bytes as well.
constexpr size_t HEADER_SIZE = 6;

enum SceneChunk : USHORT
{
	CHUNK_OBJECT = 0x2000,
	CHUNK_CLASS = 0x2001,
	CHUNK_REFS = 0x2002,
	CHUNK_DATA = 0x2003,
	CHUNK_BLOCK_OWNER = 0x2004,
	CHUNK_ROOTS = 0x2100
};

// Chunk lengths are unknown until the end, so BeginChunk leaves a gap that EndChunk fills. Every
// BeginChunk needs its EndChunk, innermost first.
class MemorySave : public ISave
{
public:
	void BeginChunk(USHORT id) override
	{
		// A chunk that starts inside another makes the outer one a container.
		if(!open.empty())
			open.back().second = true;
		open.push_back({ bytes.size(), false });
		bytes.append((const char*)&id, sizeof(id));
		bytes.append(4, '\0');
	}

	void EndChunk() override
	{
		if(open.empty())
			return;
		const auto [at, container] = open.back();
		open.pop_back();
		// Three 32-bit numbers take 12 bytes, so a class chunk gets the length 18.
		uint32_t length = (uint32_t)(bytes.size() - at);
		if(container)
			length |= CONTAINER_BIT;
		std::memcpy(&bytes[at + 2], &length, sizeof(length));
	}

	IOResult Write(const void* buf, ULONG n, ULONG* written) override
	{
		bytes.append((const char*)buf, n);
		if(written)
			*written = n;
		return IO_OK;
	}

	void writeInts(const std::vector<int32_t>& values)
	{
		ULONG n = 0;
		Write(values.data(), (ULONG)(values.size() * sizeof(int32_t)), &n);
	}

	std::string bytes;
	// Start offset of each unfinished chunk and whether it has child chunks, innermost last.
	std::vector<std::pair<size_t, bool>> open;
};

// Reads through a stack of levels, one for the file and one for each open chunk. The data is held
// by reference, so the caller's string must outlive the reader.
class MemoryLoad : public ILoad
{
public:
	explicit MemoryLoad(const std::string& data, size_t begin) : bytes(data) { levels.push_back({ begin, data.size(), begin }); }

	IOResult OpenChunk() override
	{
		Level& l = levels.back();
		// IO_END is returned for a proper end and for damage alike; broken tells them apart, so
		// callers check it after their loop.
		if(l.next == l.end)
			return IO_END;
		if(l.next + HEADER_SIZE > l.end)
		{
			broken = true;
			return IO_END;
		}
		USHORT id = 0;
		uint32_t length = 0;
		std::memcpy(&id, &bytes[l.next], sizeof(id));
		std::memcpy(&length, &bytes[l.next + 2], sizeof(length));
		length &= ~CONTAINER_BIT;
		// A length below six could not even cover the header, and one past the end would leave the
		// enclosing chunk.
		if(length < HEADER_SIZE || l.next + length > l.end)
		{
			broken = true;
			return IO_END;
		}
		const size_t data = l.next + HEADER_SIZE;
		const size_t chunk_end = l.next + length;
		// The outer level steps over the chunk before it is entered, so CloseChunk only has to
		// pop, and unread data or unknown chunks are skipped. This must come before push_back,
		// which may move the levels and invalidate l.
		l.next = chunk_end;
		levels.push_back({ data, chunk_end, data });
		ids.push_back(id);
		return IO_OK;
	}

	USHORT CurChunkID() override { return ids.empty() ? 0 : ids.back(); }
	ULONG CurChunkLength() override { return levels.size() > 1 ? (ULONG)(levels.back().end - levels.back().begin) : 0; }

	IOResult CloseChunk() override
	{
		// The file's own level is never popped, so levels.back() is valid at all times.
		if(levels.size() <= 1)
			return IO_ERROR;
		levels.pop_back();
		ids.pop_back();
		return IO_OK;
	}

	IOResult Read(void* buf, ULONG n, ULONG* read) override
	{
		Level& l = levels.back();
		if(l.next + n > l.end)
		{
			if(read)
				*read = 0;
			// The mark stays set, so loading fails even if an object's Load ignores the error from
			// Read.
			broken = true;
			return IO_ERROR;
		}
		std::memcpy(buf, &bytes[l.next], n);
		l.next += n;
		if(read)
			*read = n;
		return IO_OK;
	}

	IOResult ReadWStringChunk(MSTR& text) override
	{
		Level& l = levels.back();
		const size_t zero = bytes.find('\0', l.next);
		// Without a zero inside the chunk, the text runs to the chunk's end. The rest of the chunk
		// is used up either way.
		const size_t stop = (zero == std::string::npos || zero > l.end) ? l.end : zero;
		text = MSTR(bytes.substr(l.next, stop - l.next));
		l.next = l.end;
		return IO_OK;
	}

	// Takes the whole chunk, so nothing may be read from it before. A length that is no multiple
	// of four is refused; an empty chunk gives an empty list.
	bool readInts(std::vector<int32_t>& out)
	{
		const ULONG n = CurChunkLength();
		if(n % sizeof(int32_t))
			return false;
		out.resize(n / sizeof(int32_t));
		ULONG read = 0;
		return n == 0 || Read(out.data(), n, &read) == IO_OK;
	}

	bool broken = false;

private:
	struct Level
	{
		size_t begin, end, next;
	};
	const std::string& bytes;
	std::vector<Level> levels;
	std::vector<USHORT> ids;
};

// Numbers objects depth first, each before what it references. If A references B and C, and B
// references C, they get 0, 1 and 2.
void collect(ReferenceTarget* t, std::map<ReferenceTarget*, int>& numbers, std::vector<ReferenceTarget*>& order)
{
	if(!t || numbers.count(t))
		return;
	// The number is set before the references are followed, which ends the recursion on cycles.
	numbers[t] = (int)order.size();
	order.push_back(t);
	for(int i = 0; i < t->NumRefs(); ++i)
		if(t->SaveReference(i))
			collect(t->GetReference(i), numbers, order);
}

} // namespace

bool saveSceneFile(const std::string& path, const std::vector<ReferenceTarget*>& roots, std::string& error)
{
	std::map<ReferenceTarget*, int> numbers;
	std::vector<ReferenceTarget*> order;
	for(ReferenceTarget* r : roots)
		collect(r, numbers, order);

	MemorySave save;
	save.bytes.assign(magic, sizeof(magic));
	for(ReferenceTarget* t : order)
	{
		save.BeginChunk(CHUNK_OBJECT);
		// The class goes first because the loader refuses data that comes before it.
		save.BeginChunk(CHUNK_CLASS);
		const Class_ID id = t->ClassID();
		save.writeInts({ (int32_t)t->SuperClassID(), (int32_t)id.PartA(), (int32_t)id.PartB() });
		save.EndChunk();
		// A block is made from a descriptor, which the loader finds through the owning class and
		// the block's id, so these are saved too.
		if(IParamBlock2* block = dynamic_cast<IParamBlock2*>(t))
		{
			ClassDesc2* cd = block->GetDesc()->cd;
			if(!cd)
			{
				error = "Cannot save '" + path + "': parameter block '" + block->GetDesc()->int_name.str() + "' has no class";
				return false;
			}
			save.BeginChunk(CHUNK_BLOCK_OWNER);
			save.writeInts({ (int32_t)cd->SuperClassID(), (int32_t)cd->ClassID().PartA(), (int32_t)cd->ClassID().PartB(), block->ID() });
			save.EndChunk();
		}
		save.BeginChunk(CHUNK_REFS);
		std::vector<int32_t> refs;
		for(int i = 0; i < t->NumRefs(); ++i)
		{
			ReferenceTarget* r = t->SaveReference(i) ? t->GetReference(i) : nullptr;
			// Empty and unsaved slots are written as -1, so a position in the list is also the
			// reference's index.
			refs.push_back(r ? numbers[r] : -1);
		}
		save.writeInts(refs);
		save.EndChunk();
		save.BeginChunk(CHUNK_DATA);
		const IOResult result = t->Save(&save);
		save.EndChunk();
		save.EndChunk();
		if(result != IO_OK)
		{
			error = "Cannot save '" + path + "': object " + std::to_string(numbers[t]) + " failed to save its data";
			return false;
		}
	}
	save.BeginChunk(CHUNK_ROOTS);
	std::vector<int32_t> root_numbers;
	for(ReferenceTarget* r : roots)
		root_numbers.push_back(r ? numbers[r] : -1);
	save.writeInts(root_numbers);
	save.EndChunk();

	// The file is opened only when all objects have been saved, so an object that fails leaves an
	// existing file untouched.
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(save.bytes.data(), (std::streamsize)save.bytes.size());
	// Closing flushes the stream, so the check below also catches errors in the last bytes
	// written.
	out.close();
	if(!out)
	{
		error = "Cannot write '" + path + "'";
		return false;
	}
	return true;
}

bool loadSceneFile(const std::string& path, std::vector<ReferenceTarget*>& roots, std::string& error)
{
	roots.clear();
	std::ifstream in(path, std::ios::binary);
	if(!in)
	{
		error = "Cannot open '" + path + "'";
		return false;
	}
	std::ostringstream buffer;
	buffer << in.rdbuf();
	const std::string bytes = buffer.str();
	if(bytes.size() < sizeof(magic) || std::memcmp(bytes.data(), magic, sizeof(magic)) != 0)
	{
		error = "'" + path + "' is not a scene file";
		return false;
	}

	struct Loaded
	{
		ReferenceTarget* object = nullptr;
		std::vector<int32_t> refs;
	};
	std::vector<Loaded> objects;
	std::vector<int32_t> root_numbers;
	bool has_roots = false;
	// Deletes what was created so far and builds the message, for example "'path', object 3: its
	// data is damaged". It may be used only until the first reference is set.
	const auto fail = [&](const std::string& what) {
		for(Loaded& l : objects)
			if(l.object)
				l.object->DeleteThis();
		objects.clear();
		error = "'" + path + "', object " + what;
		return false;
	};

	MemoryLoad load(bytes, sizeof(magic));
	while(load.OpenChunk() == IO_OK)
	{
		if(load.CurChunkID() == CHUNK_ROOTS)
		{
			if(!load.readInts(root_numbers))
				return fail("list: the root list is damaged");
			has_roots = true;
		}
		else if(load.CurChunkID() == CHUNK_OBJECT)
		{
			// The number this object will get, equal to its number when saved because the chunks
			// keep that order.
			const std::string number = std::to_string(objects.size());
			Loaded l;
			std::vector<int32_t> cls, owner;
			while(load.OpenChunk() == IO_OK)
			{
				const USHORT id = load.CurChunkID();
				if(id == CHUNK_CLASS && !load.readInts(cls))
					return fail(number + ": its class is damaged");
				if(id == CHUNK_BLOCK_OWNER && !load.readInts(owner))
					return fail(number + ": its block owner is damaged");
				if(id == CHUNK_REFS && !load.readInts(l.refs))
					return fail(number + ": its references are damaged");
				if(id == CHUNK_DATA)
				{
					if(cls.size() != 3)
						return fail(number + ": no class before its data");
					if((SClass_ID)cls[0] == PARAMETER_BLOCK2_CLASS_ID)
					{
						// Four numbers are needed: superclass, two parts of the class id and the
						// block's id. Anything else, or a class not found, leads to the failure
						// below.
						ClassDesc* cd = owner.size() == 4 ? findClass((SClass_ID)owner[0], Class_ID((ULONG)owner[1], (ULONG)owner[2])) : nullptr;
						ClassDesc2* cd2 = dynamic_cast<ClassDesc2*>(cd);
						ParamBlockDesc2* desc = cd2 ? cd2->GetParamBlockDescByID((BlockID)owner[3]) : nullptr;
						if(!desc)
							return fail(number + ": a parameter block of an unknown class or block");
						l.object = CreateParameterBlock2(desc, nullptr);
					}
					else
					{
						ClassDesc* cd = findClass((SClass_ID)cls[0], Class_ID((ULONG)cls[1], (ULONG)cls[2]));
						if(!cd)
						{
							char text[96];
							std::snprintf(text, sizeof(text), ": unknown class 0x%X (0x%08X, 0x%08X)", (unsigned)cls[0], (unsigned)cls[1], (unsigned)cls[2]);
							return fail(number + text);
						}
						l.object = static_cast<ReferenceTarget*>(cd->Create(TRUE));
						if(!l.object)
							return fail(number + ": its class made no object");
					}
					// Stored before its data is read, so that fail deletes this object too.
					objects.push_back(l);
					if(objects.back().object->Load(&load) != IO_OK || load.broken)
						return fail(number + ": its data is damaged");
				}
				load.CloseChunk();
			}
			// Exactly one data chunk is required: after object 3 the list must hold four. None
			// leaves it at three, and two would shift the numbers of all later objects.
			if(objects.size() != std::stoul(number) + 1)
				return fail(number + ": no data");
			objects.back().refs = l.refs;
		}
		load.CloseChunk();
	}
	// The root list is written last, so a file cut between two chunks shows no damage but lacks
	// it.
	if(load.broken || !has_roots)
		return fail("list: the file is cut short");

	// Everything is checked before the first reference is set: once objects reference each
	// other, deleting them one by one would delete some twice.
	for(Loaded& l : objects)
	{
		const std::string number = std::to_string(&l - objects.data());
		if((int)l.refs.size() > l.object->NumRefs())
			return fail(number + ": more references than its class holds");
		// -1 is an empty slot and passes; a root, checked below, must name an object.
		for(int32_t n : l.refs)
			if(n < -1 || n >= (int32_t)objects.size())
				return fail(number + ": a reference names no object");
	}
	for(int32_t n : root_numbers)
		if(n < 0 || n >= (int32_t)objects.size())
			return fail("list: a root names no object");

	for(Loaded& l : objects)
		for(int i = 0; i < (int)l.refs.size(); ++i)
			if(l.refs[i] >= 0)
				l.object->ReplaceReference(i, objects[l.refs[i]].object);
	// Blocks were created without an owner. The first object that references one becomes its
	// owner, so this has to follow the linking above.
	for(Loaded& l : objects)
		if(IParamBlock2* block = dynamic_cast<IParamBlock2*>(l.object))
			if(!block->GetOwner() && !block->Dependents().empty())
				block->SetOwner(block->Dependents().front());
	// Called once all references and owners are set, so no object is told before the others are
	// linked.
	for(Loaded& l : objects)
		l.object->LoadFinished();
	// roots was emptied at the start and is filled only here, so a failed load returns none.
	for(int32_t n : root_numbers)
		roots.push_back(objects[n].object);
	return true;
}

} // namespace MaxSDK
