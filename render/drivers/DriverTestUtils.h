#pragma once

// For the driver tests: a message sink that keeps every message in arrival order, the program
// folder, a square mesh and an orthographic camera to build small scenes from, and a render
// node's frame as a scripted master reads it.

#include "render/drivers/DriverMessages.h"
#include "networking/MySocket.h"
#include "networking/NetworkProtocol.h"
#include "sdk/KeyFrame.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNodeCamera.h"
#include "core/TestUtils.h"
#include "core/FileUtils.h"
#include "core/Mutex.h"
#include "core/PlatformUtils.h"

#include <mutex>
#include <string>
#include <thread>
#include <cstdint>
#include <vector>

namespace DriverTest
{

class RecordingSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		messages.push_back(msg);
	}

	template <class T> std::vector<const T*> ofType()
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<const T*> found;
		for(const ThreadMessageRef& m : messages)
			if(const T* t = dynamic_cast<const T*>(m.getPointer()))
				found.push_back(t);
		return found;
	}

	// The texts of the log messages.
	std::vector<std::string> log()
	{
		std::vector<std::string> lines;
		for(const LogMessage* m : ofType<LogMessage>())
			lines.push_back(m->msg);
		return lines;
	}

	bool logHas(const std::string& line)
	{
		for(const std::string& l : log())
			if(l == line)
				return true;
		return false;
	}

	std::mutex mutex;
	std::vector<ThreadMessageRef> messages;
};

using TestUtils::freeForOtherThread;

// The folder of the test program, where the build lays out data/.
inline std::string programDir() { return FileUtils::getDirectory(PlatformUtils::getExecutablePath()); }

// The square [x0, x1] x [y0, y1] in the plane z, facing +z, one material slot.
inline Veltra::MeshRef squareMesh(float x0, float y0, float x1, float y1, float z)
{
	Veltra::MeshRef mesh = new Veltra::Mesh();
	const Veltra::Mesh::Vec3f n{ 0, 0, 1 };
	mesh->addVertex(Veltra::Mesh::Vec3f{ x0, y0, z }, n);
	mesh->addVertex(Veltra::Mesh::Vec3f{ x1, y0, z }, n);
	mesh->addVertex(Veltra::Mesh::Vec3f{ x1, y1, z }, n);
	mesh->addVertex(Veltra::Mesh::Vec3f{ x0, y1, z }, n);
	const uint32_t a[3] = { 0, 1, 2 }, b[3] = { 0, 2, 3 }, uv[3] = { 0, 0, 0 };
	mesh->addTriangle(a, uv, 0);
	mesh->addTriangle(b, uv, 0);
	mesh->validate();
	return mesh;
}

// An orthographic camera at the origin looking down -z, y up, one keyframe, no autofocus.
inline Reference<Veltra::SceneNodeCamera> orthographicCameraDownZ()
{
	Reference<Veltra::SceneNodeCamera> c = new Veltra::SceneNodeCamera();
	c->camera_type = 1; // orthographic
	c->autofocus = false;
	c->keyframes.push_back(Veltra::KeyFrame());
	c->forwards[0] = 0; c->forwards[1] = 0; c->forwards[2] = -1;
	c->up[0] = 0; c->up[1] = 1; c->up[2] = 0;
	return c;
}

// A frame as a scripted master reads it.
struct Frame
{
	NetworkProtocol::FrameHeader header;
	NetworkProtocol::FrameSizes sizes;
	std::vector<float> front, region;
};

inline Frame readFrame(MySocket& s)
{
	Frame f;
	f.header = NetworkProtocol::readFrameHeader(s);
	if(!f.header.hasData())
		return f;
	f.sizes = NetworkProtocol::readFrameSizes(s);
	const uint64_t n = f.sizes.floatsPerArray(1 << 24);
	f.front.resize(n);
	s.readData(f.front.data(), n * sizeof(float));
	if(f.sizes.hasRegion == 1)
	{
		f.region.resize(n);
		s.readData(f.region.data(), n * sizeof(float));
	}
	return f;
}

} // namespace DriverTest
