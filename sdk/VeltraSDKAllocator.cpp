#include "sdk/VeltraSDKAllocator.h"

#include <new>

namespace Veltra
{

namespace
{
// The out-of-memory exception under the SDK's own text for it.
class SDKBadAlloc : public std::bad_alloc
{
public:
	const char* what() const noexcept override { return "bad allocation"; }
};
}

void* VeltraSDKAllocator::alloc(size_t size, size_t alignment)
{
	try
	{
		return sdkAlignedMalloc(size, alignment);
	}
	catch(std::bad_alloc&)
	{
		throw SDKBadAlloc();
	}
}

void VeltraSDKAllocator::free(void* ptr)
{
	if(ptr)
		sdkAlignedFree(ptr);
}

} // namespace Veltra
