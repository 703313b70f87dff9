#include "qt/opengl/testsupport/GLTestContext.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

struct GLTestContext::Impl
{
	QOffscreenSurface surface;
	QOpenGLContext context;
};

GLTestContext::GLTestContext(int major, int minor)
{
	if(!QGuiApplication::instance())
	{
		failure_text = "No display: the GL tests run under xvfb-run (their ctest entries ending in _xvfb).";
		return;
	}
	impl = std::make_unique<Impl>();
	QSurfaceFormat format;
	if(major != 0)
	{
		format.setVersion(major, minor);
		format.setProfile(QSurfaceFormat::CoreProfile);
	}
	impl->context.setFormat(format);
	if(!impl->context.create())
	{
		failure_text = "The GL driver could not make a context.";
		return;
	}
	impl->surface.setFormat(impl->context.format());
	impl->surface.create();
	if(!impl->surface.isValid() || !impl->context.makeCurrent(&impl->surface))
	{
		failure_text = "The GL context could not be made current on an offscreen surface.";
		return;
	}
	if(major != 0 && impl->context.format().version() < qMakePair(major, minor))
		failure_text = "The GL driver offers no " + std::to_string(major) + "." + std::to_string(minor) + " context.";
}

GLTestContext::~GLTestContext()
{
	if(impl)
		impl->context.doneCurrent();
}

void GLTestContext::makeCurrent()
{
	if(impl)
		impl->context.makeCurrent(&impl->surface);
}

void GLTestContext::doneCurrent()
{
	if(impl)
		impl->context.doneCurrent();
}
