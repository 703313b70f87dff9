#pragma once

#include <memory>
#include <string>

// A GL context made current on an offscreen surface for the length of a test. GL tests need a
// display (they are registered a second time under xvfb-run with Mesa's software rasteriser);
// without one, or when the driver refuses the context, ok() is false and failure() says why,
// and the test skips.
class GLTestContext
{
public:
	// A core-profile context of the given version; 0, 0 asks for the driver's default context.
	// With window_size > 0 the context draws into a shown window of that many pixels square
	// instead, whose default framebuffer can be read back (an offscreen surface's cannot).
	explicit GLTestContext(int major = 3, int minor = 3, int window_size = 0);
	~GLTestContext();

	bool ok() const { return failure_text.empty(); }
	const std::string& failure() const { return failure_text; }

	void makeCurrent();
	void doneCurrent();

private:
	struct Impl;
	std::unique_ptr<Impl> impl;
	std::string failure_text;
};

// Makes the context and skips the test when there is none; otherwise runs gl3wInit and fails
// the test when it does not succeed.
#define VELTRA_GL_TEST_CONTEXT(ctx) \
	GLTestContext ctx; \
	if(!ctx.ok()) \
		GTEST_SKIP() << ctx.failure(); \
	ASSERT_EQ(gl3wInit(), 0)
