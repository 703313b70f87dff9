#pragma once

#include "core/Task.h"
#include <cstddef>

template <class V, class Traits> class ImageMap;

// Fills destination rows [begin_row, end_row) of a mid-quality resize: a separable tent
// whose half-width grows with the reduction factor, renormalised per pixel. Spectral maps
// (first channel name "wavelength...") keep every channel, others keep channels 0-2 (or
// channel 0 when they have fewer than 3). The creator keeps both maps alive until its wait
// for the task returns.
template <class V, class Traits>
class ResizeMidQualityTask : public Veltra::Task
{
public:
	ResizeMidQualityTask(int begin_row_, int end_row_, const ImageMap<V, Traits>* src_, ImageMap<V, Traits>* dest_)
	:	begin_row(begin_row_), end_row(end_row_), src(src_), dest(dest_)
	{}

	void run(size_t thread_index) override;

	int begin_row;
	int end_row;
	const ImageMap<V, Traits>* src;
	ImageMap<V, Traits>* dest;
};
