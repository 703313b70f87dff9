#include "render/integrators/SplatBuffer.h"

#include "render/integrators/MasterBuffer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Records every batch it is handed.
class RecordingSplatter : public Splatter
{
public:
	void splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel, size_t row_stride, int x_offset,
		int y_offset, int width, int height, bool stochastic) const override
	{
		Batch b;
		b.samples.assign(samples, samples + num_samples);
		b.buffer = buffer;
		b.floats_per_pixel = floats_per_pixel;
		b.row_stride = row_stride;
		b.x_offset = x_offset;
		b.y_offset = y_offset;
		b.width = width;
		b.height = height;
		b.stochastic = stochastic;
		batches.push_back(b);
	}
	double getSupportRadius() const override { return 1; }
	std::string getDescription() const override { return "recording"; }

	struct Batch
	{
		std::vector<SplatSample> samples;
		float* buffer;
		size_t floats_per_pixel, row_stride;
		int x_offset, y_offset, width, height;
		bool stochastic;
	};
	mutable std::vector<Batch> batches;
};

SampleSplat makeSplat(int i)
{
	SampleSplat s;
	s.x = (float)i / 4096;
	s.y = 0.5f;
	s.value[0] = (float)i;
	s.value[1] = 2.f * i;
	s.value[2] = 3.f * i;
	s.channel = (uint16_t)(i % 7);
	s.kind = (uint8_t)(i % 4);
	return s;
}

class SplatBufferTest : public ::testing::Test
{
protected:
	SplatBufferTest()
	{
		master.channels.width = 5;
		master.channels.height = 3;
		master.channels.stride = 7;
		master.channels.frontData.resize(5 * 3 * 7);
		buffer.init(master);
	}

	MasterBuffer master;
	SplatBuffer buffer;
	RecordingSplatter splatter;
};

} // namespace


// The 2049th splat flushes the first 2048, in order and unchanged, into the front data with the
// buffer's layout; the new splat stays buffered.
TEST_F(SplatBufferTest, FullBufferFlushesBeforeStoring)
{
	EXPECT_EQ(buffer.capacity, 2048u);
	for(int i = 0; i < 2048; ++i)
		buffer.append(makeSplat(i), splatter);
	EXPECT_TRUE(splatter.batches.empty());
	EXPECT_EQ(buffer.count, 2048u);

	buffer.append(makeSplat(2048), splatter);
	ASSERT_EQ(splatter.batches.size(), 1u);
	const RecordingSplatter::Batch& b = splatter.batches[0];
	ASSERT_EQ(b.samples.size(), 2048u);
	for(int i = 0; i < 2048; ++i)
	{
		const SampleSplat s = makeSplat(i);
		const SplatSample& d = b.samples[(size_t)i];
		ASSERT_EQ(d.x, s.x);
		ASSERT_EQ(d.val0, s.value[0]);
		ASSERT_EQ(d.val1, s.value[1]);
		ASSERT_EQ(d.val2, s.value[2]);
		ASSERT_EQ(d.channel_offset, s.channel);
		ASSERT_EQ(d.flags, s.kind & 1) << i; // kinds 1 and 3 carry three values
	}
	EXPECT_EQ(b.buffer, master.channels.frontData.data());
	EXPECT_EQ(b.floats_per_pixel, 7u);
	EXPECT_EQ(b.row_stride, 5u);
	EXPECT_EQ(b.x_offset, 0);
	EXPECT_EQ(b.y_offset, 0);
	EXPECT_EQ(b.width, 5);
	EXPECT_EQ(b.height, 3);
	EXPECT_FALSE(b.stochastic);
	EXPECT_EQ(buffer.count, 1u);
	EXPECT_EQ(buffer.splats[0].val0, 2048.f);
}


// With render regions in use the splats go to the region data; an empty buffer flushes nothing.
TEST_F(SplatBufferTest, FlushTargetsRegionDataWhenPresent)
{
	buffer.flush(splatter);
	EXPECT_TRUE(splatter.batches.empty());

	master.channels.regionData.resize(5 * 3 * 7);
	master.channels.regionDataPresent = true;
	buffer.append(makeSplat(1), splatter);
	buffer.flush(splatter);
	ASSERT_EQ(splatter.batches.size(), 1u);
	EXPECT_EQ(splatter.batches[0].buffer, master.channels.regionData.data());
	EXPECT_EQ(buffer.count, 0u);
}


// While another thread holds the master buffer's lock, the buffer keeps its splats past 2048
// (only trying the lock) up to its storage, then waits for the lock; once it is free the next
// try flushes everything held, in order.
TEST_F(SplatBufferTest, HeldLockDefersTheFlushUntilTheStorageIsFull)
{
	std::mutex m;
	std::condition_variable cv;
	bool held = false, release = false;
	std::thread holder([&] {
		master.frontLock.acquire();
		{
			std::unique_lock<std::mutex> l(m);
			held = true;
			cv.notify_all();
			cv.wait(l, [&] { return release; });
		}
		master.frontLock.release();
	});
	{
		std::unique_lock<std::mutex> l(m);
		cv.wait(l, [&] { return held; });
	}
	for(uint32_t i = 0; i < SplatBuffer::STORAGE; ++i)
		buffer.append(makeSplat((int)i), splatter);
	EXPECT_TRUE(splatter.batches.empty());
	EXPECT_EQ(buffer.count, SplatBuffer::STORAGE);
	{
		std::lock_guard<std::mutex> l(m);
		release = true;
		cv.notify_all();
	}
	holder.join();

	buffer.append(makeSplat((int)SplatBuffer::STORAGE), splatter); // full: waits for the lock, now free
	ASSERT_EQ(splatter.batches.size(), 1u);
	ASSERT_EQ(splatter.batches[0].samples.size(), (size_t)SplatBuffer::STORAGE);
	for(uint32_t i = 0; i < SplatBuffer::STORAGE; ++i)
		ASSERT_EQ(splatter.batches[0].samples[i].val0, makeSplat((int)i).value[0]) << i;
	EXPECT_EQ(buffer.count, 1u);

	// With the lock free, a try past 2048 flushes.
	for(uint32_t i = 1; i <= SplatBuffer::CAPACITY; ++i)
		buffer.append(makeSplat((int)i), splatter);
	EXPECT_EQ(splatter.batches.size(), 2u);
	EXPECT_EQ(splatter.batches[1].samples.size(), (size_t)SplatBuffer::CAPACITY);
	EXPECT_EQ(buffer.count, 1u);
}


// A sample counts once all its splats are flushed: the samples finished before a flush become
// flushed ones (taken once), the one whose splats straddle it stays held; samples that splat
// nothing are let go after CAPACITY of them; a scene change drops both counts.
TEST_F(SplatBufferTest, SamplesCountOnceTheirSplatsAreFlushed)
{
	for(int i = 0; i < 1000; ++i) // two splats a sample
	{
		buffer.append(makeSplat(2 * i), splatter);
		buffer.append(makeSplat(2 * i + 1), splatter);
		buffer.endSample(splatter);
	}
	EXPECT_EQ(buffer.held_samples, 1000u);
	EXPECT_EQ(buffer.takeFlushedSamples(), 0u);

	for(int i = 1000; i < 1025; ++i)
	{
		buffer.append(makeSplat(2 * i), splatter); // the 2049th splat flushes
		buffer.append(makeSplat(2 * i + 1), splatter);
		buffer.endSample(splatter);
	}
	ASSERT_EQ(splatter.batches.size(), 1u);
	EXPECT_EQ(splatter.batches[0].samples.size(), 2048u);
	EXPECT_EQ(buffer.held_samples, 1u); // sample 1024: its first splat went, its second is held
	EXPECT_EQ(buffer.takeFlushedSamples(), 1024u);
	EXPECT_EQ(buffer.takeFlushedSamples(), 0u);

	buffer.flush(splatter);
	EXPECT_EQ(buffer.takeFlushedSamples(), 1u);

	for(uint32_t i = 0; i < SplatBuffer::CAPACITY; ++i)
		buffer.endSample(splatter);
	EXPECT_EQ(splatter.batches.size(), 2u); // nothing splatted, nothing to filter
	EXPECT_EQ(buffer.takeFlushedSamples(), SplatBuffer::CAPACITY);

	buffer.append(makeSplat(0), splatter);
	buffer.endSample(splatter);
	buffer.clear();
	buffer.flush(splatter);
	EXPECT_EQ(buffer.takeFlushedSamples(), 0u);
}
