// Mouse and keyboard input of the preview, and what it answers from the depth buffer: the
// picked point, the orbit target, and the model and material nearest to a world point.
#include "qt/opengl/GLEntryPoints.h"

#include "qt/preview/VeltraGlWidget.h"

#include "qt/mainwindow/CameraController.h"
#include "qt/opengl/OpenGLEngine.h"

#include "render/geometry/Fresnel.h"
#include "sdk/KeyFrame.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "core/TransformPath.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Divides by the length, so the vector must not be zero.
Vec3d normalised(const Vec3d& v) { return v / v.length(); }

// Forward of the preview camera: (cos phi sin theta, sin phi sin theta, cos theta).
Vec3d forwardOf(const CameraController& c)
{
	return Vec3d(std::cos(c.phi) * std::sin(c.theta), std::sin(c.phi) * std::sin(c.theta), std::cos(c.theta));
}

// The model's transform as the renderer builds it; a model without rotation is unrotated.
void modelTransformPath(const Veltra::SceneNodeModel& model, TransformPath& path)
{
	if(model.rotation.nonNull())
	{
		model.buildTransformPath(path);
		return;
	}
	// Only the three diagonal scale elements change. The last one stays 1, so the scale acts about
	// the object's own origin and leaves translations alone.
	Matrix4f base = Matrix4f::identity();
	for(int i = 0; i < 3; ++i)
		base.elem(i, i) = (float)model.scale;
	Veltra::buildTransformPath(model.keyframes, base, path);
}

// The w of 1 makes matrices apply their translation as well.
Vec4f point4(const Veltra::Mesh::Vec3f& p) { return Vec4f(p.x, p.y, p.z, 1.f); }

} // namespace

// The tool stays on until the next mouse release, which picks at most once, or until
// deactivatePickerTool.
void VeltraGlWidget::activatePickerTool(PickerMode mode)
{
	setCursor(Qt::CrossCursor);
	picker_active = true;
	picker_mode = mode;
}

void VeltraGlWidget::deactivatePickerTool()
{
	setCursor(Qt::ArrowCursor);
	picker_active = false;
}

// Guards the pixel queries: getRayDirForPixel and hitPointForPixel use the camera, render settings
// and controller without checks of their own.
bool VeltraGlWidget::readyForQueries() const
{
	return opengl_engine->initialised_ok && root.nonNull() && camera_node.nonNull() && render_settings_node.nonNull() && camera_controller;
}

// Adds sideways and vertical offsets, as tangents, to a unit forward vector. With a 300x150
// window, a square render and a sensor as wide as the lens distance, A is 1 and V is 2, so
// vertical is 0.5 and horizontal 1; pixel (0, 0) gives forward - h + 0.5 up before normalising.
Vec3d VeltraGlWidget::getRayDirForPixel(int x, int y) const
{
	const CameraController& c = *camera_controller;
	// Both halves are divisors below, so the widget must be at least 2 pixels wide and high.
	const int w2 = width() / 2, h2 = height() / 2;
	const double A = (double)render_settings_node->width.value / (double)render_settings_node->height.value;
	const double V = (double)viewport_w / (double)viewport_h;
	const float sw = (float)camera_node->sensor_width, d = (float)camera_node->lens_sensor_dist;

	// Tangents of the half-angles: the render's aspect kept inside the window, as drawn.
	double vertical, horizontal;
	if(V > A)
	{
		const double su = sw / d * 0.5 / A;
		vertical = su;
		horizontal = su * V;
	}
	else
	{
		// Here the sensor width spans the window width and the height follows from V: a 150x300
		// window with a square render has V = 0.5, doubling the vertical tangent relative to the
		// horizontal.
		vertical = sw * 0.5 / d / V;
		horizontal = sw * 0.5 / d;
	}
	// Widget y grows downwards, so v is positive below the centre and is subtracted from the up
	// direction at the end.
	const float v = (float)((y - h2) * vertical / h2);
	const float l = (float)((x - w2) * horizontal / w2);

	const Vec3d f = forwardOf(c);
	const Vec3d h(std::sin(c.phi), -std::cos(c.phi), 0);
	return normalised(f + h * l - c.getUpVector() * v);
}

// Row and column are held at 0 or above before the unsigned cast, where a negative value would
// wrap to a huge one. With 200 rows, y = 0 reads GL row 199 and y = 199 reads row 0.
Vec3d VeltraGlWidget::hitPointForPixel(int x, int y, Vec3d& dir_out)
{
	// The depth belongs to this widget's framebuffer, whatever context was current before.
	makeContextCurrent();
	// GL rows count up from the bottom row, 0 ... viewport_h - 1.
	const float depth = opengl_engine->getLinearDepthAtPixel((unsigned int)std::max(x, 0), (unsigned int)std::max(viewport_h - 1 - y, 0));
	dir_out = getRayDirForPixel(x, y);
	// The depth is measured along the forward axis, not along the ray. Dividing by the cosine
	// between them gives the ray length: depth 4 at a cosine of 0.5 is 8 units along the ray.
	const float t = (float)(depth / dot(forwardOf(*camera_controller), dir_out));
	return camera_controller->cam_pos + dir_out * t;
}

void VeltraGlWidget::mousePressEvent(QMouseEvent* event)
{
	last_mouse_pos = event->globalPos();
	QGLWidget::mousePressEvent(event);
}

void VeltraGlWidget::mouseMoveEvent(QMouseEvent* event)
{
	// The returned position becomes the start of the next step. Moves without either modifier
	// leave the stored one unchanged.
	if(camera_controller && (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)))
		last_mouse_pos = camera_controller->mouseMoved(event, last_mouse_pos);
	QGLWidget::mouseMoveEvent(event);
}

void VeltraGlWidget::mouseReleaseEvent(QMouseEvent* event)
{
	// The tool ends even when no scene is ready. Directly connected slots run inside the emit,
	// before the flag is cleared.
	if(picker_active)
	{
		if(readyForQueries())
		{
			Vec3d dir;
			const Vec3d hit = hitPointForPixel(event->pos().x(), event->pos().y(), dir);
			emit pointPicked(dir, hit, picker_mode);
		}
		setCursor(Qt::ArrowCursor);
		picker_active = false;
	}
	QGLWidget::mouseReleaseEvent(event);
}

void VeltraGlWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
	if(!(event->modifiers() & Qt::ControlModifier) || !readyForQueries())
		return;
	Vec3d dir;
	// The target must be stored first, because updateTrackball turns the camera towards it and
	// updateCameraNode then passes the result to the node.
	camera_controller->target_point_ws = hitPointForPixel(event->pos().x(), event->pos().y(), dir);
	camera_controller->updateTrackball(Vec3d(0, 0, 0), Vec3d(0, 0, 0)); // re-aims at the new target
	camera_controller->updateCameraNode(true);
}

// The base handler is not called, so other keys are also accepted here and do not travel on to the
// parent widget.
void VeltraGlWidget::keyPressEvent(QKeyEvent* event)
{
	if((event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt) && camera_controller)
		emit camera_controller->cameraManipulationStarted();
}

void VeltraGlWidget::keyReleaseEvent(QKeyEvent* event)
{
	if((event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt) && camera_controller)
		emit camera_controller->cameraManipulationEnded();
}

void VeltraGlWidget::updateTrackballTarget()
{
	if(!opengl_engine->initialised_ok || camera_node.isNull() || !camera_controller)
		return;
	makeContextCurrent();
	const float depth = opengl_engine->getLinearDepthAtPixel(viewport_w / 2, viewport_h / 2);

	// The lens shift moves the image centre's ray sideways in proportion to the distance.
	const Veltra::SceneNodeCamera& cam = *camera_node;
	// Counting from the sensor makes the offset equal the shift itself at depth 0. At depth 5,
	// with a lens distance of 0.036 and a shift of 0.005, it is 5.036 * 0.005 / 0.036, about 0.7.
	const float e = (float)(depth + cam.lens_sensor_dist);
	const float su = (float)(e * cam.lens_shift_up_distance / cam.lens_sensor_dist);
	const float sr = (float)(e * cam.lens_shift_right_distance / cam.lens_sensor_dist);

	CameraController& c = *camera_controller;
	const Vec3d f = forwardOf(c);
	// Needs a forward vector with some horizontal part, as its horizontal length is the divisor.
	const Vec3d hn = Vec3d(f.y, -f.x, 0) / std::sqrt(f.x * f.x + f.y * f.y);
	c.target_point_ws = c.cam_pos + f * depth + hn * sr + c.getUpVector() * su;
}

// The outputs are written only on a hit, so pass null references to be able to recognise a miss.
void VeltraGlWidget::getObjectAndMaterialAtPoint(const Vec3d& point, Reference<Veltra::SceneNode>& model_out,
	Reference<Veltra::SceneNode>& material_out) const
{
	if(root.isNull() || !camera_controller)
		return;
	// Half a percent of the camera distance, but at least 0.01: a point 1000 away gets 5. It only
	// widens the box test; inside the box the nearest triangle counts at whatever distance.
	const float tol = std::max(0.005f * (float)(point - camera_controller->cam_pos).length(), 0.01f);
	const Vec4f P((float)point.x, (float)point.y, (float)point.z, 1.f);
	float best = std::numeric_limits<float>::infinity();

	for(auto& entry : root->getUIDTable())
	{
		const Veltra::SceneNode* node = entry.second.getPointer();
		if(!node || node->getNodeType() != Veltra::SceneNodeType_Model)
			continue;
		const Veltra::SceneNodeModel& model = static_cast<const Veltra::SceneNodeModel&>(*node);
		if(model.geometry.isNull() || model.geometry->getNodeType() != Veltra::SceneNodeType_Mesh)
			continue;
		const Veltra::Mesh* mesh = static_cast<const Veltra::SceneNodeMesh&>(*model.geometry).mesh.getPointer();
		if(!mesh || mesh->triangles.empty())
			continue; // quads are not searched

		TransformPath path;
		// A model whose keyframes are rejected is left out alone, and the search goes on with the
		// others.
		try
		{
			modelTransformPath(model, path);
		}
		catch(Veltra::Exception&)
		{
			continue;
		}
		Matrix4f to_world, to_object;
		path.getMatrixAtTime(to_world);
		path.getInverseMatrixAtTime(to_object);

		// The world box of the mesh's box corners, grown by the tolerance.
		const float* b = mesh->aabb;
		Vec4f lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
		// The bits of corner choose minimum or maximum per axis: corner 5 takes b[3], b[1] and
		// b[5]. Under rotation a different corner can be the extreme one, so all eight are
		// transformed.
		for(int corner = 0; corner < 8; ++corner)
		{
			const Vec4f c = to_world.mul(Vec4f(b[(corner & 1) ? 3 : 0], b[(corner & 2) ? 4 : 1], b[(corner & 4) ? 5 : 2], 1.f));
			lo = min(lo, c);
			hi = max(hi, c);
		}
		bool inside = true;
		for(int i = 0; i < 3; ++i)
			inside = inside && P[i] >= lo[i] - tol && P[i] <= hi[i] + tol;
		if(!inside)
			continue;

		// Moving the point into object space once saves transforming each vertex.
		const Vec4f p_object = to_object.mul(P);
		const size_t num_verts = mesh->vert_positions.size();
		for(const Veltra::Triangle& tri : mesh->triangles)
		{
			const uint32_t* v = tri.vertex_indices;
			if(v[0] >= num_verts || v[1] >= num_verts || v[2] >= num_verts)
				continue;
			const Vec4f closest = closestPointOnTriangle(p_object, point4(mesh->vert_positions[v[0]]), point4(mesh->vert_positions[v[1]]),
				point4(mesh->vert_positions[v[2]]));
			// The distance is taken in world space so that differently scaled models compare
			// fairly: a gap of 0.1 in a model scaled by 10 counts as 1.
			const Vec4f diff = to_world.mul(closest) - P;
			const float q = dot3(diff, diff);
			// Squared distances order the same way as distances. The strict comparison keeps the
			// first of equal hits, in table order and then triangle order.
			if(q < best)
			{
				best = q;
				model_out = entry.second;
				// The material belongs to this hit: a slot the model does not have names none.
				material_out = tri.material_index < model.materials.size() ? model.materials[tri.material_index] : Reference<Veltra::SceneNode>();
			}
		}
	}
}
