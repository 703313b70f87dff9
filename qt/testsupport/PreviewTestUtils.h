#pragma once

// What the OpenGL preview's test programs share (header only): small scenes, a widget that
// keeps its frames in the back buffer, and a fixture that shows it with a GL context where the
// platform makes one (under xvfb-run with Mesa) and reads back frames and depths.

#include "qt/preview/VeltraGlWidget.h"

#include "qt/opengl/OpenGLEngine.h"
#include "qt/opengl/OpenGLScene.h"

#include "render/spectral/TextureServer.h"
#include "sdk/KeyFrame.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "core/TaskManager.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace PreviewTest
{

using namespace Veltra;

inline std::string programDir()
{
	return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// A square of side 'size' in the plane y = 0, facing -y, centred on the origin; 'grid' quads
// a side (two triangles each).
inline MeshRef makeSquareMesh(float size = 1.f, int grid = 1)
{
	MeshRef mesh = new Mesh();
	for(int j = 0; j <= grid; ++j)
		for(int i = 0; i <= grid; ++i)
			mesh->addVertex(Mesh::Vec3f{size * ((float)i / grid - 0.5f), 0, size * ((float)j / grid - 0.5f)}, Mesh::Vec3f{0, -1, 0});
	for(int j = 0; j < grid; ++j)
		for(int i = 0; i < grid; ++i)
		{
			const uint32_t a = j * (grid + 1) + i, b = a + 1, c = a + grid + 1, d = c + 1;
			const uint32_t t0[3] = {a, b, d}, t1[3] = {a, d, c}, uv[3] = {0, 0, 0};
			mesh->addTriangle(t0, uv, 0);
			mesh->addTriangle(t1, uv, 0);
		}
	mesh->validate();
	return mesh;
}

inline Reference<SceneNodeMesh> makeMeshNode(const MeshRef& mesh)
{
	Reference<SceneNodeMesh> node = new SceneNodeMesh();
	node->mesh = mesh;
	return node;
}

inline Reference<SceneNodeModel> makeModel(const SceneNodeRef& geometry, double x, double z = 0)
{
	Reference<SceneNodeModel> model = new SceneNodeModel();
	model->geometry = geometry;
	model->rotation = new MatrixRotation();
	KeyFrame k;
	k.pos[0] = x;
	k.pos[2] = z;
	model->keyframes.push_back(k);
	return model;
}

// A root with a camera at (0, -5, 0) looking along +y with z up, a 53 degree view (half-width 2.5
// at the origin) and render settings of the given size.
inline Reference<SceneNodeRoot> makeRoot(int render_w = 200, int render_h = 200)
{
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	Reference<SceneNodeCamera> camera = new SceneNodeCamera();
	KeyFrame k;
	k.pos[1] = -5;
	camera->keyframes.push_back(k);
	camera->forwards[0] = 0;
	camera->forwards[1] = 1;
	camera->forwards[2] = 0;
	camera->up[0] = 0;
	camera->up[1] = 0;
	camera->up[2] = 1;
	camera->sensor_width = 0.036;
	camera->lens_sensor_dist = 0.036;
	camera->lens_shift_up_distance = 0;
	camera->lens_shift_right_distance = 0;
	camera->camera_type = 0;
	root->addNode(camera);
	Reference<SceneNodeRenderSettings> settings = SceneNodeRenderSettings::getDefaults();
	settings->width.set(render_w);
	settings->height.set(render_h);
	root->addNode(settings);
	return root;
}

// Frames stay in the back buffer, where the tests read them.
class FrameKeepingWidget : public VeltraGlWidget
{
public:
	using VeltraGlWidget::VeltraGlWidget;
	using QGLWidget::setAutoBufferSwap;
};

inline bool near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance * (1 + std::fabs(b)); }

class VeltraGlWidgetTest : public testing::Test
{
protected:
	void SetUp() override { widget = makeWidget(); }

	std::unique_ptr<VeltraGlWidget> makeWidget()
	{
		auto w = std::make_unique<FrameKeepingWidget>(nullptr, &texture_server);
		w->base_dir = programDir();
		w->setAutoBufferSwap(false);
		return w;
	}

	// Shows the widget at the size; false when no GL context can be made here.
	bool showWithGL(int w, int h)
	{
		widget->resize(w, h);
		widget->show();
		if(!QTest::qWaitForWindowExposed(widget.get()) || !widget->isValid())
			return false;
		widget->updateGL(); // initialises when Qt has not yet
		widget->makeCurrent();
		return true;
	}

	// Runs the workers and drains their messages until nothing is left to do.
	void loadAll()
	{
		for(int i = 0; i < 100000; ++i)
		{
			widget->task_manager->waitForTasksToComplete();
			widget->processThreadMessages();
			if(widget->pending_texture_tasks.empty() && widget->msg_queue.empty() && widget->task_manager->getNumUnfinishedTasks() == 0)
				return;
		}
		FAIL() << "loading did not end";
	}

	QImage frame()
	{
		widget->updateGL();
		return widget->grabFrameBuffer().convertToFormat(QImage::Format_RGB32);
	}

	// The frame without the overlays.
	QImage frameWithoutOverlays()
	{
		auto& overlays = widget->opengl_engine->active_scene->overlays;
		const auto saved = overlays;
		overlays.clear();
		const QImage image = frame();
		overlays = saved;
		return image;
	}

	// Eye-space depth at a pixel given in image coordinates (y down).
	float depthAt(int x, int y)
	{
		widget->makeCurrent();
		return widget->opengl_engine->getLinearDepthAtPixel(x, widget->height() - 1 - y);
	}

	float farDistance() const { return (float)(2 * widget->scene_scale); }

	TextureServer texture_server{false};
	std::unique_ptr<VeltraGlWidget> widget;
};

} // namespace PreviewTest

#define SHOW_WITH_GL(w, h) \
	if(!showWithGL(w, h)) \
		GTEST_SKIP() << "No GL context on this platform: the GL cases run under xvfb-run (the _xvfb variant of this test)."; \
	ASSERT_TRUE(widget->opengl_engine->initialised_ok) << widget->opengl_engine->init_error_message

