/*
 * Checks the program store's lookups, replacement, invalidation and emptying without a real OpenCL
 * device. Made-up device handles serve as keys, and programs that count their own destruction in a
 * local integer show when the last reference goes. Each test sizes the store with resize() before
 * filling it, since programs are set by entry index.
 */
#include "render/world/OpenCLProgramStore.h"

#include <gtest/gtest.h>

namespace
{

// Counts its destructions, standing in for a built OpenCL program.
struct CountedProgram : public ThreadSafeRefCounted
{
	explicit CountedProgram(int& destroyed_) : destroyed(destroyed_) {}
	~CountedProgram() { ++destroyed; }
	// Refers to the test's local counter, which has to be declared before the store and the
	// handles: locals are destroyed in reverse order, so it is still alive when the last program
	// increments it.
	int& destroyed;
};

// The handle points at nothing: it is good for comparing only and must not reach a real OpenCL
// call.
OpenCLDeviceID device(uintptr_t i) { return reinterpret_cast<OpenCLDeviceID>(i); }

} // namespace


TEST(OpenCLProgramStore, LookupsByNameAndDevice)
{
	int destroyed = 0;
	{
		OpenCLProgramStore store;
		store.resize(3);
		OpenCLStoredProgramRef a = new OpenCLStoredProgram("diffuse", new CountedProgram(destroyed));
		OpenCLStoredProgramRef b = new OpenCLStoredProgram("diffuse", new CountedProgram(destroyed));
		OpenCLStoredProgramRef c = new OpenCLStoredProgram("glass", new CountedProgram(destroyed));
		store.setGenericProgram(0, device(1), a, true, false);
		store.setGenericProgram(1, device(1), b, false, true);
		store.setGenericProgram(1, device(2), b, false, true);
		store.setGenericProgram(2, device(1), c, false, false);
		// Entry 1 is named after b, while c itself is called "glass". Finding c under "diffuse"
		// below shows that the lookup goes by the entry's name, not by the specialised program's
		// own.
		store.setSpecialisedProgram(1, device(1), c);

		EXPECT_EQ(store.getEntry(0).name, "diffuse");
		EXPECT_TRUE(store.getEntry(0).flag_1);
		EXPECT_TRUE(store.getEntry(1).flag_2);
		// A shared name: the earlier entry when it has the device, else the later one.
		EXPECT_EQ(store.getGenericProgram(device(1), "diffuse").getPointer(), a.getPointer());
		EXPECT_EQ(store.getGenericProgram(device(2), "diffuse").getPointer(), b.getPointer());
		EXPECT_TRUE(store.getGenericProgram(device(3), "diffuse").isNull());
		EXPECT_TRUE(store.getGenericProgram(device(1), "diffus").isNull());
		EXPECT_EQ(store.getGenericProgram(device(1), "glass").getPointer(), c.getPointer());
		EXPECT_EQ(store.getSpecialisedProgram(device(1), "diffuse").getPointer(), c.getPointer());
		EXPECT_TRUE(store.getSpecialisedProgram(device(2), "diffuse").isNull());

		EXPECT_TRUE(store.getMainProgram(0, device(1)).isNull());
		store.setMainProgram(1, device(1), a);
		EXPECT_TRUE(store.getMainProgram(0, device(1)).isNull());
		EXPECT_EQ(store.getMainProgram(1, device(1)).getPointer(), a.getPointer());

		// Surplus entries go; their programs are released with them.
		store.resize(1);
		// The local c still holds this program, so the null comes from entry 2 being gone, not
		// from the program's destruction.
		EXPECT_TRUE(store.getGenericProgram(device(1), "glass").isNull());
		EXPECT_EQ(store.numEntries(), 1u);
	}
	// Three programs, though c sat in two slots and b under two devices: each is destroyed once,
	// when the block's handles have gone too.
	EXPECT_EQ(destroyed, 3);
}

TEST(OpenCLProgramStore, ReplacedProgramIsReleasedOnce)
{
	int destroyed = 0;
	OpenCLProgramStore store;
	store.resize(1);
	// No local handle is kept, so the store has the only reference and a replacement destroys the
	// old program at once.
	store.setMainProgram(0, device(1), new OpenCLStoredProgram("main", new CountedProgram(destroyed)));
	store.setGenericProgram(0, device(1), new OpenCLStoredProgram("g", new CountedProgram(destroyed)), false, false);
	EXPECT_EQ(destroyed, 0);
	store.setMainProgram(0, device(1), new OpenCLStoredProgram("main2", new CountedProgram(destroyed)));
	EXPECT_EQ(destroyed, 1);
	store.setGenericProgram(0, device(1), new OpenCLStoredProgram("g2", new CountedProgram(destroyed)), false, false);
	EXPECT_EQ(destroyed, 2);
	// The entry takes its name from the latest generic program, not from the main one.
	EXPECT_EQ(store.getEntry(0).name, "g2");
	EXPECT_EQ(store.getMainProgram(0, device(1))->name, "main2");
}


TEST(OpenCLProgramStore, InvalidatingOneKernelTypeAndEmptying)
{
	int destroyed = 0;
	OpenCLProgramStore store;
	store.resize(2);
	OpenCLStoredProgramRef generic = new OpenCLStoredProgram("diffuse", new CountedProgram(destroyed));
	OpenCLStoredProgramRef diffuse_1 = new OpenCLStoredProgram("diffuse", new CountedProgram(destroyed));
	OpenCLStoredProgramRef diffuse_2 = new OpenCLStoredProgram("diffuse", new CountedProgram(destroyed));
	OpenCLStoredProgramRef glass = new OpenCLStoredProgram("glass", new CountedProgram(destroyed));
	OpenCLStoredProgramRef glass_generic = new OpenCLStoredProgram("glass", new CountedProgram(destroyed));
	OpenCLStoredProgramRef main = new OpenCLStoredProgram("main", new CountedProgram(destroyed));
	store.setGenericProgram(0, device(1), generic, false, false);
	store.setSpecialisedProgram(0, device(1), diffuse_1);
	store.setSpecialisedProgram(0, device(2), diffuse_2);
	store.setGenericProgram(1, device(1), glass_generic, false, false);
	store.setSpecialisedProgram(1, device(1), glass);
	store.setMainProgram(0, device(1), main);
	EXPECT_TRUE(diffuse_1->isValid());
	EXPECT_EQ(1, diffuse_1->valid.load());

	store.invalidateSpecialisedPrograms("diffuse");
	EXPECT_FALSE(diffuse_1->isValid());
	EXPECT_FALSE(diffuse_2->isValid()); // on every device
	EXPECT_TRUE(generic->isValid()); // generic programs stay
	EXPECT_TRUE(glass->isValid()); // other kernel types stay
	EXPECT_TRUE(main->isValid());
	EXPECT_EQ(diffuse_2.getPointer(), store.getSpecialisedProgram(device(2), "diffuse").getPointer()); // kept, only marked

	store.clear();
	EXPECT_EQ(0u, store.numEntries());
	EXPECT_TRUE(store.getMainProgram(0, device(1)).isNull());
	EXPECT_TRUE(store.getGenericProgram(device(1), "glass").isNull());
	EXPECT_EQ(1, main->getRefCount()); // the store let go of it
	// The six local handles still keep their programs alive, so clearing the store destroys none.
	EXPECT_EQ(0, destroyed);
}
