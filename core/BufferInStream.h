#pragma once

#include "core/InStream.h"

#include <cstddef>
#include <cstdint>

// Input stream over an in-memory byte buffer that its owner fills (for example with
// decompressed file data). Values are little-endian.
class BufferInStream : public InStream
{
public:
	// Growable byte array with 16-byte aligned storage, so bulk data read from it can be
	// used by vector code. Growing keeps the existing bytes; new bytes are not initialised.
	class AlignedByteBuffer
	{
	public:
		AlignedByteBuffer() : data_(nullptr), size_(0), capacity_(0) {}
		~AlignedByteBuffer();
		AlignedByteBuffer(const AlignedByteBuffer&) = delete;
		AlignedByteBuffer& operator=(const AlignedByteBuffer&) = delete;

		void reserve(size_t n);
		void resize(size_t n);
		void clear() { size_ = 0; }

		unsigned char* data() { return data_; }
		const unsigned char* data() const { return data_; }
		size_t size() const { return size_; }
		size_t capacity() const { return capacity_; }
		bool empty() const { return size_ == 0; }
		unsigned char& operator[](size_t i) { return data_[i]; }
		const unsigned char& operator[](size_t i) const { return data_[i]; }

	private:
		unsigned char* data_;
		size_t size_;
		size_t capacity_;
	};

	BufferInStream();
	~BufferInStream() override;

	BufferInStream(const BufferInStream&) = delete;
	BufferInStream& operator=(const BufferInStream&) = delete;

	int32_t readInt32() override;
	uint32_t readUInt32() override;
	void readData(void* buf, uint64_t num_bytes) override;
	bool endOfStream() override;

	AlignedByteBuffer buf;
	uint64_t read_index;
};
