// The SDK's value types and object model: strings, vectors, the heap they use (with and
// without a host's hooks), handles, the float and 8-bit buffers and the aligned allocator.
#include "sdk/FloatBuffer.h"
#include "sdk/InterfaceBase.h"
#include "sdk/MaterialParams.h"
#include "sdk/OStream.h"
#include "sdk/RenderFilters.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/Spectrum.h"
#include "sdk/SDKMemory.h"
#include "sdk/SDKMemoryTestUtils.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraSDKAllocator.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"

#include "core/Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Veltra;
using namespace SDKMemoryTestUtils;

namespace
{

std::string bytes(size_t n, char first = 'a')
{
	std::string s(n, ' ');
	for(size_t i = 0; i < n; ++i)
		s[i] = (char)(first + i % 26);
	return s;
}

bool isHooked(const void* p) { return plain.live.count(const_cast<void*>(p)) > 0; }

// Every block handed out by the plain hooks was freed exactly once.
void expectAllPlainBlocksFreed()
{
	EXPECT_TRUE(plain.live.empty()) << plain.live.size() << " blocks still allocated";
	EXPECT_EQ(plain.stray_frees, 0);
	EXPECT_EQ(plain.allocs, plain.frees);
}

} // namespace


TEST(SDKString, ConstructionKeepsShortTextsInlineAndSizesHeapBlocksExactly)
{
	struct Case { size_t size; uint64_t capacity; int heap_blocks; };
	const Case cases[] = { { 0, 16, 0 }, { 1, 16, 0 }, { 15, 16, 0 }, { 16, 16, 0 }, { 17, 17, 1 }, { 100000, 100000, 1 } };
	for(const Case& c : cases)
	{
		ScopedCountingHooks hooks;
		const std::string text = bytes(c.size);
		{
			const String from_bytes(text.data(), text.size());
			const String from_std(text);
			const String copy(from_bytes);
			const String repeated(c.size, '\t');
			for(const String* s : { &from_bytes, &from_std, &copy })
			{
				EXPECT_EQ(s->size(), c.size);
				EXPECT_EQ(s->capacity(), c.capacity) << c.size;
				EXPECT_EQ(s->str(), text);
				EXPECT_EQ(isHooked(s->data()), c.heap_blocks == 1) << c.size;
			}
			EXPECT_EQ(repeated.capacity(), c.capacity);
			EXPECT_EQ(repeated.str(), std::string(c.size, '\t'));
			EXPECT_EQ(plain.allocs, 4 * c.heap_blocks) << c.size;
			if(c.heap_blocks)
			{
				EXPECT_EQ(plain.last_size, c.size); // exactly the text, no terminator
			}
		}
		expectAllPlainBlocksFreed();
	}
	// From a zero-terminated text, and null as the empty text.
	EXPECT_EQ(String("seventeen bytes!!").capacity(), 17u);
	EXPECT_TRUE(String((const char*)nullptr).empty());
}

// Assignment reuses storage that is large enough and never shrinks it.
TEST(SDKString, AssignmentNeverShrinks)
{
	struct Case { size_t target_size; size_t source_size; uint64_t capacity_after; int new_blocks; };
	const Case cases[] = {
		{ 40, 5, 40, 0 },     // shrinking assignments keep the block
		{ 40, 20, 40, 0 },
		{ 40, 0, 40, 0 },
		{ 40, 40, 40, 0 },
		{ 40, 41, 41, 1 },    // a block of exactly the new size
		{ 5, 16, 16, 0 },     // still inline
		{ 5, 17, 17, 1 },
		{ 17, 3, 17, 0 },
		{ 0, 100, 100, 1 },
	};
	for(const Case& c : cases)
	{
		ScopedCountingHooks hooks;
		{
			String target(bytes(c.target_size, 'A'));
			const String source(bytes(c.source_size));
			const int allocs_before = plain.allocs;
			const int frees_before = plain.frees;
			target = source;
			EXPECT_EQ(target.str(), source.str());
			EXPECT_EQ(target.capacity(), c.capacity_after) << c.target_size << " <- " << c.source_size;
			EXPECT_EQ(plain.allocs - allocs_before, c.new_blocks);
			// The old block goes exactly when a new one comes and the old one was on the heap.
			EXPECT_EQ(plain.frees - frees_before, (c.new_blocks && c.target_size > 16) ? 1 : 0);

			target = "";
			EXPECT_TRUE(target.empty());
			EXPECT_EQ(target.capacity(), c.capacity_after);
		}
		expectAllPlainBlocksFreed();
	}
}

TEST(SDKString, SelfAssignmentAndAssigningPartsOfItself)
{
	ScopedCountingHooks hooks;
	{
		String s(bytes(30));
		const void* block = s.data();
		const String& alias = s;
		s = alias;
		EXPECT_EQ(s.str(), bytes(30));
		EXPECT_EQ(s.data(), block);
		EXPECT_EQ(plain.allocs, 1);

		// Appending a string to itself, with and without growing.
		s += alias;
		EXPECT_EQ(s.str(), bytes(30) + bytes(30));
		EXPECT_EQ(s.capacity(), 60u);
		String t("abc");
		t += t;
		EXPECT_EQ(t.str(), "abcabc");
	}
	expectAllPlainBlocksFreed();
}

TEST(SDKString, ConcatenationAndAppendSizeTheirBlocksExactly)
{
	struct Case { size_t a, b; uint64_t capacity; };
	const Case cases[] = { { 10, 10, 20 }, { 8, 8, 16 }, { 0, 0, 16 }, { 0, 17, 17 }, { 16, 1, 17 }, { 1000, 24, 1024 } };
	for(const Case& c : cases)
	{
		ScopedCountingHooks hooks;
		{
			const String a(bytes(c.a)), b(bytes(c.b, 'K'));
			const String sum = a + b;
			EXPECT_EQ(sum.str(), bytes(c.a) + bytes(c.b, 'K'));
			EXPECT_EQ(sum.capacity(), c.capacity) << c.a << " + " << c.b;
			EXPECT_EQ((a + bytes(c.b, 'K').c_str()).capacity(), c.capacity);
			EXPECT_EQ((bytes(c.a).c_str() + b).capacity(), c.capacity);

			String appended(a);
			appended += b;
			EXPECT_EQ(appended, sum);
			EXPECT_EQ(appended.capacity(), c.capacity);
		}
		expectAllPlainBlocksFreed();
	}
	// Growing by one byte past the capacity takes a block of exactly that size.
	String s(bytes(20));
	s += 'x';
	EXPECT_EQ(s.capacity(), 21u);
}

TEST(SDKString, EqualityOrderAndStdConversions)
{
	EXPECT_EQ(String("ab"), String("ab"));
	EXPECT_NE(String("ab"), String("ab\0", 3));
	EXPECT_NE(String("ab"), "abc");
	EXPECT_TRUE(String("") == "");
	EXPECT_TRUE(String("a") < String("b"));
	EXPECT_TRUE(String("\xC3") < String("a")); // bytes compare as signed values
	EXPECT_TRUE(String("ab") < String("abc"));

	const std::string with_zero("a\0b\xFF", 4);
	EXPECT_EQ(toStdString(fromStdString(with_zero)), with_zero);
	EXPECT_EQ(fromStdString(with_zero).size(), 4u);

	// A move takes the heap block over and leaves the source empty.
	String long_text(bytes(40));
	const void* block = long_text.data();
	String moved(std::move(long_text));
	EXPECT_EQ(moved.data(), block);
	EXPECT_TRUE(long_text.empty());
	EXPECT_EQ(long_text.capacity(), 16u);
}


namespace
{
// Counts live instances, so a test sees every element constructed and destroyed.
struct Tracked
{
	static inline int live = 0;
	Tracked() : v(0) { ++live; }
	Tracked(int v_) : v(v_) { ++live; }
	Tracked(const Tracked& o) : v(o.v) { ++live; }
	Tracked& operator=(const Tracked& o) { v = o.v; return *this; }
	~Tracked() { --live; }
	bool operator==(const Tracked& o) const { return v == o.v; }
	int v;
};
}

TEST(SDKVector, ReserveAndResizeFollowTheGrowthRule)
{
	ScopedCountingHooks hooks;
	{
		Vector<float> v;
		EXPECT_EQ(v.data(), nullptr);
		EXPECT_EQ(v.capacity(), 0u);

		// table: resize to n from the current state -> capacity after
		struct Step { size_t n; uint64_t capacity; int new_blocks; };
		const Step steps[] = {
			{ 2, 2, 1 },  // from nothing: exactly n
			{ 5, 5, 1 },  // twice 2 is 4, less than 5
			{ 6, 10, 1 }, // twice 5
			{ 3, 10, 0 }, // smaller: only the size changes
			{ 10, 10, 0 },
			{ 11, 20, 1 },
		};
		for(const Step& s : steps)
		{
			const int allocs = plain.allocs;
			const size_t old_size = v.size();
			for(size_t i = 0; i < old_size; ++i)
				v[i] = (float)(i + 1);
			v.resize(s.n);
			EXPECT_EQ(v.size(), s.n);
			EXPECT_EQ(v.capacity(), s.capacity) << s.n;
			EXPECT_EQ(plain.allocs - allocs, s.new_blocks) << s.n;
			for(size_t i = 0; i < s.n; ++i)
				EXPECT_EQ(v[i], i < old_size ? (float)(i + 1) : 0.f) << s.n << ": " << i; // kept, or zeroed
			if(s.new_blocks)
			{
				EXPECT_EQ(plain.last_size, s.capacity * sizeof(float));
			}
		}

		// reserve gives exactly n, and nothing when the capacity suffices.
		v.reserve(20);
		EXPECT_EQ(v.capacity(), 20u);
		v.reserve(33);
		EXPECT_EQ(v.capacity(), 33u);
		EXPECT_EQ(v.size(), 11u);
		EXPECT_EQ(v[0], 1.f);
	}
	expectAllPlainBlocksFreed();
}

TEST(SDKVector, CopyAssignmentReusesLargeEnoughBlocksAndHandlesItself)
{
	ScopedCountingHooks hooks;
	{
		struct Case { size_t target_capacity, target_size, source_size; uint64_t capacity_after; int new_blocks; };
		const Case cases[] = {
			{ 8, 8, 3, 8, 0 }, { 8, 2, 8, 8, 0 }, { 2, 2, 5, 5, 1 }, { 0, 0, 4, 4, 1 }, { 4, 4, 0, 4, 0 },
		};
		for(const Case& c : cases)
		{
			Vector<String> target;
			target.reserve(c.target_capacity);
			for(size_t i = 0; i < c.target_size; ++i)
				target.push_back(String(bytes(20 + i)));
			Vector<String> source;
			for(size_t i = 0; i < c.source_size; ++i)
				source.push_back(String(bytes(30 + i, 'M')));

			const void* old_block = target.data();
			const int allocs = plain.allocs;
			target = source;
			EXPECT_EQ(target.size(), c.source_size);
			EXPECT_EQ(target.capacity(), c.capacity_after);
			EXPECT_EQ(target.data() == old_block, c.new_blocks == 0);
			// The array, and one block per copied long string.
			EXPECT_EQ(plain.allocs - allocs, c.new_blocks + (int)c.source_size);
			EXPECT_TRUE(target == source);
		}

		Vector<String> v{ String(bytes(17)), String("x") };
		const Vector<String>& alias = v;
		const int allocs = plain.allocs;
		v = alias;
		EXPECT_EQ(plain.allocs, allocs);
		EXPECT_EQ(v[0].str(), bytes(17));
		EXPECT_EQ(v[1], "x");
	}
	expectAllPlainBlocksFreed();
}

// Elements are constructed once and destroyed once, whatever grows, shrinks, copies or erases.
TEST(SDKVector, ElementsAreDestroyedExactlyOnce)
{
	{
		Vector<Tracked> v;
		for(int i = 0; i < 100; ++i)
			v.push_back(Tracked(i));
		EXPECT_EQ(Tracked::live, 100);
		v.push_back(v[3]); // an element of the vector itself while it grows
		EXPECT_EQ(v.back().v, 3);
		v.resize(10);
		EXPECT_EQ(Tracked::live, 10);
		v.erase(0);
		EXPECT_EQ(v[0].v, 1);
		EXPECT_EQ(v.size(), 9u);
		Vector<Tracked> copy(v);
		EXPECT_EQ(copy.capacity(), 9u);
		EXPECT_EQ(Tracked::live, 18);
		copy = Vector<Tracked>{ Tracked(7) };
		EXPECT_EQ(Tracked::live, 10);
		v.append(v);
		EXPECT_EQ(v.size(), 18u);
		EXPECT_EQ(v[9].v, 1);
		v.resize(20, v[0]);
		EXPECT_EQ(v[19].v, 1);
		v.pop_back();
		v.clear();
		EXPECT_EQ(Tracked::live, 1);
	}
	EXPECT_EQ(Tracked::live, 0);
}

TEST(SDKVector, ShortStringsNeverReachTheHooksLongOnesOnce)
{
	ScopedCountingHooks hooks;
	{
		Vector<String> names;
		for(size_t n = 0; n <= 16; ++n)
			names.push_back(String(bytes(n)));
		const int arrays = plain.allocs; // growth of the array only
		EXPECT_EQ(arrays, 6); // capacities 1, 2, 4, 8, 16, 32
		names.push_back(String(bytes(17)));
		EXPECT_EQ(plain.allocs, arrays + 1);
	}
	expectAllPlainBlocksFreed();
}


namespace
{
int destroyed = 0;
struct Probe : public InterfaceBase
{
	~Probe() override { ++destroyed; }
};
int destroy_calls = 0;
void countingDestroy(InterfaceBase* ob)
{
	++destroy_calls;
	destroyInterfaceObject(ob);
}
Probe* newProbe()
{
	Probe* p = new Probe();
	p->destroyFunc = countingDestroy;
	return p;
}
}

TEST(SDKHandle, NewObjectsHaveCountZeroAndThisModulesDestroyFunction)
{
	Probe* p = new Probe();
	EXPECT_EQ(p->refCount, 0);
	EXPECT_EQ(p->destroyFunc, &destroyInterfaceObject);
	destroyed = 0;
	p->destroyFunc(p);
	EXPECT_EQ(destroyed, 1);
	destroyInterfaceObject(nullptr); // nothing
}

// Three handles to one object, released in every order: the object goes once, through
// destroyFunc, on the last release.
TEST(SDKHandle, CopiesReleasedInAnyOrderDestroyOnce)
{
	int order[3] = { 0, 1, 2 };
	do
	{
		destroyed = destroy_calls = 0;
		Probe* p = newProbe();
		Handle<Probe>* h[3];
		h[0] = new Handle<Probe>(p);
		h[1] = new Handle<Probe>(*h[0]);
		h[2] = new Handle<Probe>();
		*h[2] = *h[1];
		*h[2] = *h[2]; // to itself
		EXPECT_EQ(p->refCount, 3);
		for(int k = 0; k < 3; ++k)
		{
			EXPECT_EQ(destroyed, 0);
			delete h[order[k]];
		}
		EXPECT_EQ(destroyed, 1);
		EXPECT_EQ(destroy_calls, 1);
	} while(std::next_permutation(order, order + 3));
}

TEST(SDKHandle, AssignmentReleasesTheOldObjectFirst)
{
	destroyed = destroy_calls = 0;
	Handle<Probe> a(newProbe());
	Handle<Probe> b(newProbe());
	Probe* second = b.getPointer();
	a = b;
	EXPECT_EQ(destroyed, 1); // a's object had no other handle
	EXPECT_EQ(second->refCount, 2);
	b = Handle<Probe>();
	EXPECT_EQ(second->refCount, 1);
	a = Handle<Probe>(nullptr);
	EXPECT_EQ(destroyed, 2);
	EXPECT_EQ(destroy_calls, 2);
	EXPECT_TRUE(a.isNull());
}


TEST(SDKBuffers, FloatBufferStartsEmptyOnTheSDKHeap)
{
	ScopedCountingHooks hooks;
	{
		Reference<FloatBuffer> buffer = new FloatBuffer();
		EXPECT_TRUE(isHooked(buffer.getPointer()));
		EXPECT_EQ(plain.last_size, sizeof(FloatBuffer));
		EXPECT_EQ(buffer->width, 0u);
		EXPECT_EQ(buffer->height, 0u);
		EXPECT_EQ(buffer->pixels.size(), 0u);
		EXPECT_EQ(buffer->pixels.data(), nullptr);

		Lock lock(buffer->mutex);
		buffer->width = 3;
		buffer->height = 2;
		buffer->pixels.resize(3 * 2 * 4);
		EXPECT_EQ(plain.allocs, 2);
	}
	expectAllPlainBlocksFreed(); // the pixels and the object itself
}

TEST(SDKBuffers, VeltraSDKAllocatorAlignsEveryBlockAndStoresTheDistance)
{
	Reference<VeltraSDKAllocator> allocator = new VeltraSDKAllocator();
	for(size_t size : { (size_t)0, (size_t)1, (size_t)3, (size_t)64, (size_t)100, (size_t)4097 })
		for(size_t alignment : { 1, 2, 4, 8, 16, 32, 64, 256, 4096 })
		{
			const size_t a = std::max<size_t>(alignment, 4);
			unsigned char* p = static_cast<unsigned char*>(allocator->alloc(size, alignment));
			ASSERT_NE(p, nullptr);
			EXPECT_EQ((uintptr_t)p % a, 0u) << size << " at " << alignment;
			uint32_t distance;
			std::memcpy(&distance, p - 4, 4);
			EXPECT_GE(distance, 1u);
			EXPECT_LE(distance, a) << size << " at " << alignment;
			// The block's start is the first multiple of the alignment strictly above malloc's result.
			EXPECT_EQ(((uintptr_t)p - distance) / a + 1, (uintptr_t)p / a);
			if(size > 0)
				std::memset(p, 0xAB, size);
			allocator->free(p);
		}
	allocator->free(nullptr);
}

TEST(SDKBuffers, AlignedHooksServeTheAllocatorAndTheEightBitBuffer)
{
	ScopedCountingHooks hooks;
	{
		Reference<VeltraSDKAllocator> allocator = new VeltraSDKAllocator();
		void* p = allocator->alloc(100, 16);
		EXPECT_EQ(aligned.allocs, 1);
		EXPECT_EQ(aligned.last_size, 100u);
		EXPECT_EQ(aligned.last_alignment, 16u); // the hook gets the alignment as asked
		allocator->free(p);
		allocator->free(nullptr);
		EXPECT_EQ(aligned.frees, 1);

		aligned = HookRecord();
		Reference<UInt8Buffer> buffer = new UInt8Buffer();
		EXPECT_TRUE(isHooked(buffer.getPointer()));
		{
			Lock lock(buffer->mutex);
			EXPECT_EQ(buffer->image.getBytesPP(), 3u);
			EXPECT_EQ(buffer->image.numBytes(), 0u);
			EXPECT_EQ(buffer->width, 0u);
			EXPECT_EQ(buffer->height, 0u);
			EXPECT_FALSE(buffer->updated);
			EXPECT_NE(dynamic_cast<VeltraSDKAllocator*>(buffer->image.data.getAllocator().getPointer()), nullptr);

			buffer->image.resizeNoCopy(7, 5, 4);
			EXPECT_EQ(aligned.allocs, 1);
			EXPECT_EQ(aligned.live.count(buffer->image.getData()), 1u); // the pixels came from the hook
			EXPECT_EQ(aligned.last_size, 7u * 5 * 4);
		}
		buffer = nullptr;
		EXPECT_EQ(aligned.frees, 1);
		EXPECT_TRUE(aligned.live.empty());
	}
	expectAllPlainBlocksFreed();
}

TEST(SDKBuffers, MemoryExhaustionThrowsRatherThanReturningNull)
{
#ifndef __SANITIZE_ADDRESS__ // the sanitizer's allocator stops the process on such a request
	EXPECT_THROW(sdkMalloc(~(size_t)0 / 2), std::bad_alloc);
#endif
	Reference<VeltraSDKAllocator> allocator = new VeltraSDKAllocator();
	try
	{
		allocator->alloc(~(size_t)0 - 8, 16);
		FAIL() << "an impossible block was allocated";
	}
	catch(std::bad_alloc& e)
	{
		EXPECT_STREQ(e.what(), "bad allocation");
	}
	EXPECT_THROW(Vector<double>().reserve(~(size_t)0 / 4), std::bad_alloc);
}

// A memory stream collects a scene in many small pieces; its buffer doubles ahead of them, so
// the number of blocks grows with the logarithm of the length, not with the number of pieces.
TEST(SDKBuffers, MemoryStreamGrowsItsBufferGeometrically)
{
	ScopedCountingHooks hooks;
	{
		BufferOStream stream;
		for(int i = 0; i < 100000; ++i)
			stream.write("0123456789", 10);
		EXPECT_EQ(stream.buffer.size(), 1000000u);
		EXPECT_LE(plain.allocs, 20);
		EXPECT_EQ(stream.buffer[999999], '9');
	}
	expectAllPlainBlocksFreed();
}

// Scene-description objects (clones included) live on the SDK heap, so with a host's hooks
// installed they come from, and go back to, the host's allocator.
TEST(SDKBuffers, SceneObjectsAndTheirClonesUseThePlainHooks)
{
	ScopedCountingHooks hooks;
	{
		Reference<Rotation> rotation = new AxisRotation(0, 0, 1, 0.5);
		Reference<SplatFilter> filter = new SplatFilterMNCubic(0.3, 0.4);
		Reference<WavelengthDependentParam> param = new ConstantWavelengthDependentParam(new RGBSpectrum(0.1, 0.2, 0.3, 2.2));
		SceneNodeRef sphere = new SceneNodeSphere();
		const Reference<Rotation> rotation_copy = rotation->clone();
		const Reference<SplatFilter> filter_copy = filter->clone();
		const Reference<WavelengthDependentParam> param_copy = param->clone();
		const SceneNodeRef sphere_copy = sphere->clone();
		const std::vector<ThreadSafeRefCounted*> objects = {
			rotation.getPointer(), rotation_copy.getPointer(), filter.getPointer(), filter_copy.getPointer(),
			param.getPointer(), param_copy.getPointer(), sphere.getPointer(), sphere_copy.getPointer() };
		for(size_t i = 0; i < objects.size(); ++i)
			EXPECT_TRUE(isHooked(objects[i])) << i;
	}
	expectAllPlainBlocksFreed();
}
