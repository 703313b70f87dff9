#pragma once

#include "core/AllocatorBackedVector.h"

// Growable array of plain elements on an Alignment-byte boundary, storage from the C heap
// (growing to n allocates max(n, 2 x capacity); resizeNoCopy discards the old contents).
// The same container as an AllocatorBackedVector that never gets an allocator.
template <class T, size_t Alignment = 16>
using AlignedVector = AllocatorBackedVector<T, Alignment>;
