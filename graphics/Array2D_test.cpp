/*
 * Pins how Array2D, Image4f and Bitmap manage their storage: alignment, capacity, what a resize
 * keeps and the text of a failed allocation. The tests compare block pointers and capacities as
 * well as elements, so a changed growth or reuse policy fails here even when the pixels stay
 * right. CountingAllocator is plugged in where a test has to see blocks being taken and given
 * back.
 */
#include "core/Array2D.h"
#include "graphics/Bitmap.h"
#include "graphics/Image4f.h"
#include "graphics/ImageMap.h"

#include "core/Exception.h"
#include "core/TestUtils.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{

// Counts what passes through it, so tests can see that an array uses its allocator.
class CountingAllocator : public brusk::Allocator
{
public:
	void* alloc(size_t size, size_t alignment) override
	{
		++num_allocs;
		last_alignment = alignment;
		// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
		// up: 100 bytes at alignment 64 become 128.
		void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
		if(!p)
			throw std::bad_alloc();
		return p;
	}
	void free(void* p) override
	{
		// Null is not counted, which keeps num_frees comparable with num_allocs.
		if(p)
			++num_frees;
		std::free(p);
	}
	int num_allocs = 0;
	int num_frees = 0;
	size_t last_alignment = 0;
};
}

TEST(Array2D, StorageIsAlignedAndExactlySized)
{
	Array2D<float> empty(0, 7);
	EXPECT_EQ(empty.capacity(), 0u);
	EXPECT_EQ(empty.getData(), nullptr);

	// These widths give 40, 120 and 680 bytes, none a multiple of 64, so a capacity padded to the
	// alignment would show.
	for(size_t w : { 1u, 3u, 17u })
	{
		Array2D<double> a(w, 5);
		EXPECT_EQ(a.numElements(), w * 5);
		EXPECT_EQ(a.capacity(), w * 5);
		EXPECT_EQ((uintptr_t)a.getData() % 64, 0u);
	}
}

TEST(Array2D, ResizeKeepsTheOverlappingRegion)
{
	Array2D<int> a(4, 3);
	for(int y = 0; y < 3; ++y)
		for(int x = 0; x < 4; ++x)
			a.elem(x, y) = 10 * y + x;
	// Row 1 starts at index 4 before and at index 2 after, so copying just the leading elements
	// would fail. The two added rows are not checked.
	a.resize(2, 5);
	EXPECT_EQ(a.getWidth(), 2u);
	EXPECT_EQ(a.getHeight(), 5u);
	for(int y = 0; y < 3; ++y)
		for(int x = 0; x < 2; ++x)
			EXPECT_EQ(a.elem(x, y), 10 * y + x) << x << "," << y;

	// Growing both ways keeps everything at its (x, y).
	Array2D<int> b(2, 2);
	for(int i = 0; i < 4; ++i)
		b.getData()[i] = i;
	b.resize(5, 3);
	EXPECT_EQ(b.elem(0, 1), 2);
	EXPECT_EQ(b.elem(1, 1), 3);

	// From 0 x 0 only storage grows.
	Array2D<int> c;
	c.resize(3, 3);
	EXPECT_EQ(c.numElements(), 9u);
}

TEST(Array2D, CopiesAreDeepAndAssignmentReusesStorage)
{
	Array2D<float> a(3, 2);
	a.setAllElems(1.5f);
	Array2D<float> b(a);
	b.elem(2, 1) = 9;
	EXPECT_EQ(a.elem(2, 1), 1.5f);
	EXPECT_EQ(b.capacity(), 6u);

	// The 100 elements of big have room for the 6 of a, so assignment must keep the block and
	// change only the dimensions and contents.
	Array2D<float> big(10, 10);
	float* block = big.getData();
	big = a;
	EXPECT_EQ(big.getData(), block);
	EXPECT_EQ(big.getWidth(), 3u);
	EXPECT_EQ(big.elem(2, 1), 1.5f);
	big = big;
	EXPECT_EQ(big.elem(0, 0), 1.5f);
}

TEST(Array2D, ResizeNoCopyGrowsGeometrically)
{
	Array2D<float> a(4, 4);
	a.resizeNoCopy(5, 4);
	// 20 elements are needed and 16 are held: the capacity doubles to 32, and the later shrink to
	// 4 elements does not give it back.
	EXPECT_EQ(a.capacity(), 32u);
	a.resizeNoCopy(2, 2);
	EXPECT_EQ(a.capacity(), 32u);
	EXPECT_EQ(a.numElements(), 4u);
}

TEST(Array2D, UsesItsAllocatorForEveryBlock)
{
	Reference<CountingAllocator> alloc = new CountingAllocator();
	{
		Array2D<float> a;
		a.setAllocator(alloc);
		a.resize(4, 4);
		// Index 5 is (1, 1) while the width is 4; after the resize the same element is at index 9.
		a.getData()[5] = 3.0f;
		a.resize(8, 8); // through a temporary from the same allocator
		EXPECT_EQ(a.elem(1, 1), 3.0f);
		EXPECT_EQ(alloc->last_alignment, 64u);
		EXPECT_GE(alloc->num_allocs, 2);
	}
	// The array has left its scope, so its blocks must be freed and its reference to the allocator
	// dropped, leaving the local one.
	EXPECT_EQ(alloc->num_allocs, alloc->num_frees);
	EXPECT_EQ(alloc->getRefCount(), 1);
}

TEST(Image4f, SetFromBitmap)
{
	struct Case { size_t bpp; uint8_t bytes[4]; Colour4f expected; };
	const float k = 0.003921569f;
	// One byte fills all three colour channels, and alpha is 1 unless a fourth byte supplies it.
	// Bytes scale by about 1/255, so 51 becomes 0.2.
	const Case cases[] = {
		{ 1, { 255 },             Colour4f(1, 1, 1, 1) },
		{ 1, { 128 },             Colour4f(128 * k, 128 * k, 128 * k, 1) },
		{ 3, { 0, 51, 255 },      Colour4f(0, 51 * k, 1, 1) },
		{ 4, { 10, 20, 30, 40 },  Colour4f(10 * k, 20 * k, 30 * k, 40 * k) },
	};
	for(const Case& c : cases)
	{
		// Two pixels, with the second one checked, so a wrong step between pixels is noticed.
		Bitmap b(2, 1, c.bpp);
		for(size_t p = 0; p < 2; ++p)
			std::memcpy(b.getPixel(p, 0), c.bytes, c.bpp);
		Image4f im;
		im.setFromBitmap(b);
		ASSERT_EQ(im.getWidth(), 2u);
		EXPECT_EQ(im.getPixel(1, 0), c.expected) << c.bpp;
	}
	Image4f im(1, 1);
	EXPECT_FLOAT_EQ(Colour4f(128 * k)[0], 0.50196081f);
	// Bitmap itself accepts 2 bytes per pixel; the conversion is what refuses them.
	Bitmap two(1, 1, 2);
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { im.setFromBitmap(two); }), "Image bytes per pixel must be 1, 3, or 4.");
}

TEST(Image4f, ResizeNoCopyWithTheSameSizeKeepsPixels)
{
	Image4f im(3, 2);
	for(size_t i = 0; i < im.numPixels(); ++i)
		im.getPixelData()[i] = Colour4f((float)i);
	const Colour4f* block = im.getPixelData();
	// Despite its name this must not discard anything when the size is unchanged.
	im.resizeNoCopy(3, 2);
	EXPECT_EQ(im.getPixelData(), block);
	EXPECT_EQ(im.getPixel(2, 1), Colour4f(5.0f));
	im.resize(4, 2);
	EXPECT_EQ(im.getPixel(2, 1), Colour4f(5.0f));
	im.zero();
	EXPECT_EQ(im.getPixel(3, 1), Colour4f(0.0f));
	EXPECT_EQ((uintptr_t)im.getPixelData() % 64, 0u);
}

TEST(Image4f, BlitWithNegativeOrigin)
{
	Image4f src(4, 3);
	for(size_t y = 0; y < 3; ++y)
		for(size_t x = 0; x < 4; ++x)
			src.getPixel(x, y) = Colour4f((float)x, (float)y, 0, 0.5f);
	Image4f dest(5, 2);
	dest.zero();
	// The origin is in source coordinates: dest (x, y) takes src (x - 2, y). Dest columns 0 and 1
	// have no source and stay zero, while source column 3 and row 2 fall outside dest.
	src.blitToImage(-2, 0, 4, 3, dest);
	EXPECT_EQ(dest.getPixel(2, 0), Colour4f(0, 0, 0, 0.5f));
	EXPECT_EQ(dest.getPixel(4, 1), Colour4f(2, 1, 0, 0.5f));
	EXPECT_EQ(dest.getPixel(1, 1), Colour4f(0.0f));
}

TEST(Image4f, AllocationFailureNamesTheSize)
{
	// 2^44 pixels of 16 bytes are 2^48 bytes, which is 262144 * 2^30.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { Image4f im((size_t)1 << 22, (size_t)1 << 22); }),
		"Failed to create image (memory allocation failure of 262144.000 GB)");
}

TEST(Bitmap, SizingAndCopyFromMap)
{
	Bitmap empty;
	EXPECT_EQ(empty.getWidth(), 0u);
	EXPECT_EQ(empty.getBytesPP(), 3u);

	Bitmap b(2, 2, 3);
	for(size_t i = 0; i < 12; ++i)
		b.getData()[i] = (uint8_t)i;
	// Bytes keep their index, not their pixel: byte 11 belonged to pixel (1, 1) and now belongs to
	// (0, 1).
	b.resize(3, 2, 3); // keeps the leading bytes
	EXPECT_EQ(b.numBytes(), 18u);
	EXPECT_EQ(b.getData()[11], 11);

	ImageMapUInt8 map(3, 1, 4);
	for(size_t i = 0; i < 12; ++i)
		map.getData()[i] = (uint8_t)(100 + i);
	b.setFromImageMap(map);
	EXPECT_EQ(b.getWidth(), 3u);
	EXPECT_EQ(b.getHeight(), 1u);
	EXPECT_EQ(b.getBytesPP(), 4u);
	EXPECT_EQ(b.getPixel(2, 0)[3], 111);

	// 2^50 bytes still fit in size_t and fail in the allocation; the next case, 2^82, overflows
	// the product and must give the same message instead of wrapping to a small size.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { Bitmap big((size_t)1 << 24, (size_t)1 << 24, 4); }), "Failed to create bitmap (memory allocation failure)");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { Bitmap overflow((size_t)1 << 40, (size_t)1 << 40, 4); }), "Failed to create bitmap (memory allocation failure)");
}
