/*
 * Resolves GL function names through the Qt context current on the calling thread, answering null
 * without one.
 */
#include "qt/opengl/GLProcLookup.h"

#include <QOpenGLContext>

bool glContextIsCurrent()
{
	return QOpenGLContext::currentContext() != nullptr;
}

void* lookUpGLFunction(const char* name)
{
	QOpenGLContext* context = QOpenGLContext::currentContext();
	if(!context)
		return nullptr;
	return reinterpret_cast<void*>(context->getProcAddress(name));
}
