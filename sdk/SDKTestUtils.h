#pragma once

// Helpers shared by the sdk unit tests (header-only; not used by the library).

#include "sdk/Mesh.h"
#include "sdk/OStream.h"
#include "sdk/SceneNode.h"
#include "sdk/XMLWriteUtils.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <string>

namespace SDKTestUtils
{

// What errorOf gives when nothing was thrown.
inline const std::string no_error = "(no error)";

// The message of the exception f() throws when it is of one of the types E, Es..., else
// no_error. Exceptions of other types pass through and fail the test.
template <class E, class... Es>
std::string errorOf(const std::function<void()>& f)
{
	try
	{
		if constexpr(sizeof...(Es) == 0)
			f();
		else
			return errorOf<Es...>(f);
	}
	catch(E& e)
	{
		return e.what();
	}
	return no_error;
}

// The XML a node writes at the depth with the context.
inline std::string xmlOf(Veltra::SceneNode& node, uint32_t depth = 0, XMLWriteContext context = XMLWriteContext())
{
	Veltra::BufferOStream stream;
	node.writeXML(stream, depth, context);
	return stream.buffer.str();
}

// One triangle, (0 0 0) (1 0 0) (0 1 0), with normals along z and material index 0.
inline Veltra::MeshRef makeTriangleMesh()
{
	Veltra::MeshRef mesh = new Veltra::Mesh();
	mesh->addVertex(Veltra::Mesh::Vec3f{0, 0, 0}, Veltra::Mesh::Vec3f{0, 0, 1});
	mesh->addVertex(Veltra::Mesh::Vec3f{1, 0, 0}, Veltra::Mesh::Vec3f{0, 0, 1});
	mesh->addVertex(Veltra::Mesh::Vec3f{0, 1, 0}, Veltra::Mesh::Vec3f{0, 0, 1});
	const uint32_t v[3] = { 0, 1, 2 }, uv[3] = { 0, 0, 0 };
	mesh->addTriangle(v, uv, 0);
	return mesh;
}

// The permission bits of the file, and what a new file gets: 0666 less the umask.
inline mode_t permissionsOf(const std::string& path)
{
	struct stat st;
	return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (mode_t)0;
}
inline mode_t newFileMode()
{
	const mode_t mask = ::umask(0);
	::umask(mask);
	return 0666 & ~mask;
}

// While alive, no file of this process may grow past max_bytes: a write beyond fails (EFBIG)
// instead of raising SIGXFSZ. Shows what a full disk does to a writer, without filling one.
class FileSizeLimit
{
public:
	explicit FileSizeLimit(rlim_t max_bytes)
	{
		::getrlimit(RLIMIT_FSIZE, &saved);
		old_handler = std::signal(SIGXFSZ, SIG_IGN);
		rlimit limit = saved;
		limit.rlim_cur = max_bytes;
		::setrlimit(RLIMIT_FSIZE, &limit);
	}
	~FileSizeLimit()
	{
		::setrlimit(RLIMIT_FSIZE, &saved);
		std::signal(SIGXFSZ, old_handler);
	}
	FileSizeLimit(const FileSizeLimit&) = delete;
	FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
	rlimit saved;
	void (*old_handler)(int);
};

} // namespace SDKTestUtils
