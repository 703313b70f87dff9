/*
 * Sets up the empty display buffer, with -1 marking values not yet recorded.
 */
#include "sdk/UInt8Buffer.h"

#include "sdk/VeltraSDKAllocator.h"

namespace Veltra
{

UInt8Buffer::UInt8Buffer()
:	updated(false),
	width(0),
	height(0),
	samples_per_pixel(0),
	num_samples(-1),
	render_time(-1)
{
	image.data.setAllocator(new VeltraSDKAllocator());
}

} // namespace Veltra
