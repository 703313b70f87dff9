/*
 * Builds a GL context step by step for a test and stops at the first step that fails, leaving the
 * reason in failure_text. An offscreen surface or a shown window is the drawing target, and
 * Impl::target() picks between them wherever the context is made current.
 */
#include "qt/opengl/testsupport/GLTestContext.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWindow>

#include <chrono>
#include <thread>

// Members are destroyed in reverse order, so the context goes before the window and the surface it
// may be current on.
struct GLTestContext::Impl
{
	QOffscreenSurface surface;
	std::unique_ptr<QWindow> window;
	QOpenGLContext context;

	QSurface* target() { return window ? static_cast<QSurface*>(window.get()) : static_cast<QSurface*>(&surface); }
};

GLTestContext::GLTestContext(int major, int minor, int window_size)
{
	// impl stays null on this path, which is why the destructor, makeCurrent and doneCurrent test
	// it.
	if(!QGuiApplication::instance())
	{
		failure_text = "No display: the GL tests run under xvfb-run (their ctest entries ending in _xvfb).";
		return;
	}
	impl = std::make_unique<Impl>();
	QSurfaceFormat format;
	format.setDepthBufferSize(24); // frames drawn by the tests are read back with their depth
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
	if(window_size > 0)
	{
		impl->window = std::make_unique<QWindow>();
		impl->window->setSurfaceType(QSurface::OpenGLSurface);
		// After create(), context.format() is what the driver granted, so the window is made to
		// match the context.
		impl->window->setFormat(impl->context.format());
		impl->window->setGeometry(0, 0, window_size, window_size);
		impl->window->show();
		// Drawing into a window that is not mapped yet may be discarded: wait (bounded).
		for(int i = 0; i < 500 && !impl->window->isExposed(); ++i)
		{
			QGuiApplication::processEvents();
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		if(!impl->window->isExposed())
		{
			failure_text = "The test window was never shown.";
			return;
		}
	}
	else
	{
		impl->surface.setFormat(impl->context.format());
		impl->surface.create();
	}
	if((!impl->window && !impl->surface.isValid()) || !impl->context.makeCurrent(impl->target()))
	{
		failure_text = "The GL context could not be made current on an offscreen surface.";
		return;
	}
	// The version set above is only a request: a driver may grant 3.1 when asked for 3.3, and (3,
	// 1) < (3, 3) then counts as a failure.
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
		impl->context.makeCurrent(impl->target());
}

void GLTestContext::doneCurrent()
{
	if(impl)
		impl->context.doneCurrent();
}
