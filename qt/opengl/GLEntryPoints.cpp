#define VELTRA_GL_TABLE_NO_NAME_MACROS
#include "qt/opengl/GLEntryPoints.h"

#include "qt/opengl/GLProcLookup.h"

#include <algorithm>
#include <cstring>

void gl3wStoreEntryPoints(void* const* addresses); // in the generated table

namespace
{
void* resolved[GL3W_NUM_ENTRY_POINTS];
int major_version = 0;
int minor_version = 0;
}

int gl3wInit()
{
	if(!glContextIsCurrent())
		return -1;

	for(size_t i = 0; i < GL3W_NUM_ENTRY_POINTS; ++i)
		resolved[i] = lookUpGLFunction(gl3w_entry_point_names[i]);
	gl3wStoreEntryPoints(resolved);

	if(!gl3wProcs.glGetIntegerv)
		return -1;

	// A pre-3.0 context does not know these queries and leaves the values alone, so they start
	// at 0 here rather than keeping what an earlier context reported.
	GLint major = 0, minor = 0;
	gl3wProcs.glGetIntegerv(GL_MAJOR_VERSION, &major);
	gl3wProcs.glGetIntegerv(GL_MINOR_VERSION, &minor);
	major_version = major;
	minor_version = minor;
	return major_version < 3 ? -1 : 0;
}

int gl3wMajorVersion() { return major_version; }
int gl3wMinorVersion() { return minor_version; }

void* gl3wEntryPoint(const char* name)
{
	const char* const* begin = gl3w_entry_point_names;
	const char* const* end = gl3w_entry_point_names + GL3W_NUM_ENTRY_POINTS;
	const char* const* it = std::lower_bound(begin, end, name, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
	if(it == end || std::strcmp(*it, name) != 0)
		return nullptr;
	return resolved[it - begin];
}
