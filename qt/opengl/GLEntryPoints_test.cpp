/*
 * Checks the generated table of GL names and the loader that fills it. The table tests need no GL;
 * the loader tests run without a context, with one of version 3 or later, and with one limited to
 * 2.1. Where no suitable context can be made, those tests skip instead of failing. Resolved
 * pointers and the version are global to the process, so a test can meet what an earlier one left.
 */
#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/testsupport/GLTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> tableNames()
{
	return std::vector<std::string>(gl3w_entry_point_names, gl3w_entry_point_names + GL3W_NUM_ENTRY_POINTS);
}

bool inTable(const std::string& name)
{
	const std::vector<std::string> names = tableNames();
	return std::find(names.begin(), names.end(), name) != names.end();
}

// Every GL function the realtime view calls.
const char* const view_entry_points[] = {
	"glActiveTexture", "glAttachShader", "glBindAttribLocation", "glBindBuffer", "glBindFramebuffer", "glBindTexture",
	"glBindVertexArray", "glBlendFunc", "glBufferData", "glClear", "glClearColor", "glCompileShader",
	"glCompressedTexImage2D", "glCreateProgram", "glCreateShader", "glCullFace", "glDeleteBuffers",
	"glDeleteFramebuffers", "glDeleteProgram", "glDeleteShader", "glDeleteTextures", "glDeleteVertexArrays",
	"glDepthFunc", "glDepthMask", "glDisable", "glDisableVertexAttribArray", "glDrawBuffer", "glDrawElements",
	"glDrawElementsInstanced", "glEnable", "glEnableVertexAttribArray", "glFramebufferTexture", "glGenBuffers",
	"glGenFramebuffers", "glGenTextures", "glGenVertexArrays", "glGenerateMipmap", "glGetFloatv", "glGetIntegerv",
	"glGetProgramInfoLog", "glGetProgramiv", "glGetShaderInfoLog", "glGetShaderiv", "glGetString", "glGetStringi",
	"glGetUniformLocation", "glLineWidth", "glLinkProgram", "glPixelStorei", "glPolygonMode", "glPolygonOffset",
	"glReadPixels", "glShaderSource", "glTexImage2D", "glTexParameterf", "glTexParameteri", "glUniform1f",
	"glUniform1i", "glUniform2fv", "glUniform3fv", "glUniform4f", "glUniform4fv", "glUniformMatrix3fv",
	"glUniformMatrix4fv", "glUseProgram", "glVertexAttribDivisor", "glVertexAttribPointer", "glViewport"};

} // namespace

TEST(GLEntryPointsTest, TableHoldsTheCoreAndArbFunctionsInAlphabeticalOrder)
{
	const std::vector<std::string> names = tableNames();
	ASSERT_EQ(names.size(), 700u);
	// Using greater_equal catches duplicates as well as wrong order. gl3wEntryPoint finds names by
	// binary search, which would miss entries in an unsorted table.
	EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(), std::greater_equal<std::string>()) == names.end())
		<< "names not strictly ascending";
	for(const char* name : {"glClear", "glGetStringi", "glDispatchComputeGroupSizeARB", "glNamedBufferPageCommitmentEXT",
			"glGetTextureHandleARB", "glNamedStringARB", "glBufferPageCommitmentARB", "glMultiDrawArraysIndirectCountARB",
			"glTexImage2D", "glCreateTextures"})
		EXPECT_TRUE(inTable(name)) << name;
	// The first and last of these entered core OpenGL with 4.6, and the middle two belong to the
	// compatibility profile; the table has neither group.
	for(const char* name : {"glSpecializeShader", "glBegin", "glVertex3f", "glPolygonOffsetClamp"})
		EXPECT_FALSE(inTable(name)) << name;
	// The length test comes first because size() - 3 would wrap around for a shorter name.
	EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.size() > 3 && n.compare(n.size() - 3, 3, "ARB") == 0; }), 46);
	// One pointer per name and nothing else, so names and members can be matched by position.
	EXPECT_EQ(sizeof(GL3WProcs), 700 * sizeof(void*));
	for(const char* name : view_entry_points)
		EXPECT_TRUE(inTable(name)) << name;
}

// Relies on no context being current on the test's thread; the loader then returns before it looks
// up a single function.
TEST(GLEntryPointsTest, WithoutACurrentContextInitFails)
{
	EXPECT_EQ(gl3wInit(), -1);
}

TEST(GLEntryPointsTest, OnAVersion3ContextInitResolvesWhatTheViewCalls)
{
	GLTestContext ctx;
	if(!ctx.ok())
		GTEST_SKIP() << ctx.failure();
	// Fatal on failure, because the GL calls further down go through pointers that only a
	// successful init fills.
	ASSERT_EQ(gl3wInit(), 0);
	EXPECT_GE(gl3wMajorVersion(), 3);
	for(const char* name : view_entry_points)
		EXPECT_NE(gl3wEntryPoint(name), nullptr) << name;
	// Null even if the driver offers the function, since only names in the table are searched.
	EXPECT_EQ(gl3wEntryPoint("glBegin"), nullptr);

	// The names stand for the table's members: calls go through the resolved pointers.
	EXPECT_EQ(reinterpret_cast<void*>(glClear), gl3wEntryPoint("glClear"));
	GLint major = 0;
	// Asks the driver directly, to compare with the version that the loader stored.
	glGetIntegerv(GL_MAJOR_VERSION, &major);
	EXPECT_EQ(major, gl3wMajorVersion());
	const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
	ASSERT_NE(version, nullptr);
	// On desktop OpenGL the version string starts with the major number, so "4.6 ..." yields "4".
	EXPECT_EQ(std::string(version).substr(0, 1), std::to_string(major));

	// Once the context is gone from the thread, the loader refuses again.
	ctx.doneCurrent();
	// Pointers from the first init are still stored, so this shows that success depends on the
	// current context and not on earlier results.
	EXPECT_EQ(gl3wInit(), -1);
}

// Registered a second time with the driver limited to OpenGL 2.1.
TEST(GLEntryPointsTest, Version21ContextIsRefused)
{
	const char* override_version = std::getenv("MESA_GL_VERSION_OVERRIDE");
	// In an ordinary run the variable is not set to 2.1 and the test skips, as the driver would
	// offer a newer context.
	if(!override_version || std::string(override_version) != "2.1")
		GTEST_SKIP() << "runs with MESA_GL_VERSION_OVERRIDE=2.1 (ctest entry qt_opengl_GLEntryPoints_test_gl21)";
	GLTestContext ctx(0, 0);
	if(!ctx.ok())
		GTEST_SKIP() << ctx.failure();
	EXPECT_EQ(gl3wInit(), -1);
	// The version is stored even when init fails, so a number left by an earlier context does not
	// remain; 2.1 does not know the version query, which leaves it at 0.
	EXPECT_LT(gl3wMajorVersion(), 3);
}
