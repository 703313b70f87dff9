#pragma once

// Helpers shared by the sdk unit tests (header-only; not used by the library).

#include "sdk/Mesh.h"
#include "sdk/OStream.h"
#include "sdk/SceneNode.h"
#include "sdk/XMLWriteUtils.h"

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

} // namespace SDKTestUtils
