// A stand-in SDK library for the plug-in's loading tests: the four entries (less the one named
// by STUB_WITHOUT when built so), each start and stop appended as a line "init" or "shutdown" to
// the file named by $VELTRA_STUB_SDK_LOG. It makes no objects.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

void record(const char* what)
{
	const char* path = std::getenv("VELTRA_STUB_SDK_LOG");
	if(!path || !path[0])
		return;
	if(FILE* f = std::fopen(path, "a"))
	{
		std::fprintf(f, "%s\n", what);
		std::fclose(f);
	}
}

} // namespace

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

#if !defined(STUB_WITHOUT_veltraCreateInstance)
STUB_EXPORT int32_t veltraCreateInstance(const void*, void** out)
{
	*out = nullptr;
	return 3;
}
#endif

#if !defined(STUB_WITHOUT_veltraGlobalLibraryInit)
STUB_EXPORT int32_t veltraGlobalLibraryInit(const void*, void*)
{
	record("init");
	return 0;
}
#endif

#if !defined(STUB_WITHOUT_veltraGlobalLibraryShutdown)
STUB_EXPORT int32_t veltraGlobalLibraryShutdown()
{
	record("shutdown");
	return 0;
}
#endif

#if !defined(STUB_WITHOUT_setMemAllocFunctions)
STUB_EXPORT void setMemAllocFunctions(const void*)
{
	record("allocator");
}
#endif
