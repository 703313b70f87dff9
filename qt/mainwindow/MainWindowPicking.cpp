// Picking in the main window and the renderer's answers to it: pixel reports, white points,
// traced picks (selection, focus, material assignment, orbit targets), camera moves, the process
// priority of the background mode, and the remote updates of "--remote".
#include "qt/mainwindow/MainWindow.h"

#include "qt/editors/CameraControls.h"
#include "qt/panels/InfoDisplay.h"
#include "qt/dialogs/MissingAssetsDialog.h"
#include "qt/editors/PropertyEditor.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneGraphWidget.h"
#include "qt/preview/VeltraGlWidget.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/controls/QtUtils.h"

#include "networking/RemoteWorkerThread.h"
#include "render/camera/ColourSpaceConverter.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk/LayerSetting.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/VeltraInterfaceImpl.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/PlatformUtils.h"
#include "graphics/Colour3f.h"

#include <QDoubleSpinBox>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// The white of the sRGB display the pixel report converts to.
const double display_white_x = 0.31273;
const double display_white_y = 0.32902;

Veltra::SceneNodeRenderSettings* renderSettingsOf(const CurrentSceneNodes& nodes)
{
	return nodes.root.nonNull() ? nodes.root->getRenderSettingsPtr() : nullptr;
}

MasterBuffer* masterBufferOf(const Reference<Veltra::RenderBuffer>& render_buffer)
{
	return render_buffer.nonNull() ? render_buffer->masterBuffer.get() : nullptr;
}

// The record of full-resolution buffer pixel (bx, by): from the region data when the pixel lies
// in a render region that has its data, else from the main data; null outside the buffer.
// The caller holds the buffer's lock.
const float* bufferPixel(const MasterBuffer& mb, int64_t bx, int64_t by, double* samples_out = nullptr)
{
	const RenderChannels& c = mb.channels;
	if(bx < 0 || by < 0 || (uint64_t)bx >= c.width || (uint64_t)by >= c.height || c.stride == 0)
		return nullptr;
	const bool region = mb.isPixelInRenderRegion(bx, by) && c.regionData.size() == c.frontData.size();
	const auto& data = region ? c.regionData : c.frontData;
	const uint64_t index = ((uint64_t)by * c.width + (uint64_t)bx) * c.stride;
	if(index + c.stride > data.size())
		return nullptr;
	if(samples_out)
		*samples_out = region ? mb.regionSamples : mb.frontSamples;
	return data.data() + index;
}

// Whether n components of the channel lie inside a pixel record of stride floats.
bool channelFits(const RenderChannel& channel, int64_t n, uint64_t stride)
{
	return channel.offset >= 0 && n > 0 && (uint64_t)channel.offset + (uint64_t)n <= stride;
}

// States in which the renderer answers no ray queries: no scene built, or none yet.
bool cannotTrace(int state)
{
	return state == MainWindow::NoScene || state == MainWindow::Stopped || state == MainWindow::LoadingTextures ||
		state == MainWindow::BuildingScene;
}

} // namespace




// ---- reading the render's samples ----

Vec3d MainWindow::readRenderBufferPixel(const RenderChannel* channel, int x, int y)
{
	MasterBuffer* mb = masterBufferOf(render_buffer_info);
	if(!mb)
		return Vec3d(0, 0, 0);
	BufferLock lock(*mb);

	const RenderChannels& c = mb->channels;
	const int64_t s = (int64_t)mb->superSampleFactor;
	const int64_t m = (int64_t)mb->margin;
	const float* pixel = bufferPixel(*mb, s * (x + m), s * (y + m));
	if(!pixel)
		return Vec3d(0, 0, 0);

	// A channel whose place does not fit the record reads as zeros, never past the record.
	if(channel)
	{
		const int64_t n = std::min<int64_t>(channel->numComponents, 3);
		if(!channelFits(*channel, n, c.stride))
			return Vec3d(0, 0, 0);
		const float* v = pixel + channel->offset;
		return n < 3 ? Vec3d(v[0], 0, 0) : Vec3d(v[0], v[1], v[2]);
	}

	std::vector<Vec3d> gains;
	if(const Veltra::SceneNodeRenderSettings* rs = renderSettingsOf(current_scene_nodes))
		for(size_t i = 0; i < rs->layer_settings.size(); ++i)
		{
			double g[3] = { 0, 0, 0 }; // as the render weighs a missing setting
			if(rs->layer_settings[i].nonNull())
				getLayerGainXYZ(*rs->layer_settings[i], g);
			gains.push_back(Vec3d(g));
		}
	Vec3d sum(0, 0, 0);
	for(size_t l = 0; l < c.layers.size(); ++l)
	{
		if(!channelFits(c.layers[l], 3, c.stride))
			continue;
		const float* v = pixel + c.layers[l].offset;
		const Vec3d gain = l < gains.size() ? gains[l] : Vec3d(1, 1, 1);
		sum += Vec3d(v[0] * gain.x, v[1] * gain.y, v[2] * gain.z);
	}
	return sum;
}


// ---- clicks on the render image ----

void MainWindow::tracePointOnImage(double x, double y, PickerMode mode)
{
	try
	{
		if(mode == ::PickInfo)
			reportPixel(x, y);
		else if(mode == ::PickWhitePoint)
			pickWhitePoint(x, y);
		else
		{
			const Veltra::SceneNodeRenderSettings* rs = renderSettingsOf(current_scene_nodes);
			if(renderer.isNull() || !rs)
				return;
			// A receiver renders without the filter margin.
			const int64_t margin = rs->receiver_quad.value || rs->far_field_receiver.value ? 0 : 4;
			const int64_t width = rs->width.value, height = rs->height.value;
			if(!(x >= 0 && x < width && y >= 0 && y < height))
				return;
			pending_pick_mode = mode;
			requestPixelTrace(x, y, width, height, rs->super_sample_factor.value, margin);
		}
	}
	catch(Veltra::Exception& e)
	{
		conPrint("Error: " + e.what());
	}
}


void MainWindow::onGraphicsViewCamTargetPointPicked(double x, double y)
{
	MasterBuffer* mb = masterBufferOf(render_buffer_info);
	if(renderer.isNull() || !mb || renderer->impl->interface.isNull())
		return;
	int m, s;
	float W, H;
	{
		BufferLock lock(*mb); // a restart may lay the buffer out anew
		m = (int)mb->margin;
		s = (int)mb->superSampleFactor;
		W = (float)mb->layerWidth; // full resolution, margins included
		H = (float)mb->layerHeight;
	}
	// The position with the margin, truncated toward zero; its buffer pixel over the layer size
	// in single precision.
	const float u = (float)((int)(x + m) * s) / W;
	const float v = (float)((int)(y + m) * s) / H;
	pending_pick_mode = PickCameraTarget;
	renderer->impl->interface->traceRayThroughPixel(u, v);
}


void MainWindow::requestPixelTrace(double x, double y, int64_t width, int64_t height, int64_t s, int64_t m)
{
	if(renderer.isNull() || renderer->impl->interface.isNull())
		return;
	const float u = (float)(s * ((int64_t)std::floor(x) + m)) / (float)(s * (width + 2 * m));
	const float v = (float)(s * ((int64_t)std::floor(y) + m)) / (float)(s * (height + 2 * m));
	renderer->impl->interface->traceRayThroughPixel(u, v);
}


void MainWindow::reportPixel(double x, double y)
{
	const Veltra::SceneNodeRenderSettings* rs = renderSettingsOf(current_scene_nodes);
	MasterBuffer* mb = masterBufferOf(render_buffer_info);
	if(!rs || !mb)
		return;

	// Read under the buffer's lock, shown after it: the render threads wait for the lock.
	int64_t W, H, s, m;
	bool has_channel = false;
	RenderChannel channel; // a copy: a restarted render may lay the buffer out anew
	Vec3d v(0, 0, 0), shown(0, 0, 0);
	float alpha = 1;
	std::vector<float> spectral_values;
	{
		BufferLock lock(*mb);
		W = (int64_t)mb->imageWidth;
		H = (int64_t)mb->imageHeight;
		s = (int64_t)mb->superSampleFactor;
		m = (int64_t)mb->margin;
		const RenderChannels& c = mb->channels;
		const RenderChannel* chosen = c.getChannelForType(viewport->currentRenderChannelCode());
		if(!(x >= 0 && x < W && y >= 0 && y < H))
			return;
		has_channel = chosen != nullptr;
		if(chosen)
			channel = *chosen;

		const int ix = (int)std::floor(x), iy = (int)std::floor(y);
		double samples = 0;
		bufferPixel(*mb, (int64_t)std::floor(s * x + s * m), (int64_t)std::floor(s * y + s * m), &samples);
		// Before the first sample there is nothing to divide by: the pixel reads as black.
		const float k = samples > 0 ? (float)((double)c.width * (double)c.height / samples) : 0.f;

		if(has_channel && channel.type == RenderChannelType_Spectral)
		{
			alpha = 0;
			const float* pixel = bufferPixel(*mb, s * (ix + m), s * (iy + m));
			if(pixel && channelFits(channel, channel.numComponents, c.stride))
				for(int32_t i = 0; i < channel.numComponents; ++i)
					spectral_values.push_back(pixel[channel.offset + i] * k);
		}
		else
		{
			v = readRenderBufferPixel(has_channel ? &channel : nullptr, ix, iy) * k;
			shown = v;
			if(!has_channel || channel.type == RenderChannelType_Layer || channel.type == RenderChannelType_Lighting)
			{
				const bool white_set = rs->white_point.nonNull();
				const ColourSpaceConverter converter(white_set ? rs->white_point->x : display_white_x, white_set ? rs->white_point->y : display_white_y,
					display_white_x, display_white_y);
				const double* e = converter.combined.e;
				shown = Vec3d(e[0] * v.x + e[1] * v.y + e[2] * v.z, e[3] * v.x + e[4] * v.y + e[5] * v.z, e[6] * v.x + e[7] * v.y + e[8] * v.z);
				if(c.alpha.isPresent())
					alpha = (float)readRenderBufferPixel(&c.alpha, ix, iy).x * k;
			}
		}
	}

	infoDisplay->setPixelInfo(x, y, uint8_buffer, shown, alpha, v, spectral_values, has_channel ? &channel : nullptr);
	pending_pick_mode = PickInfo;
	requestPixelTrace(x, y, W, H, s, m);
	infoDisplayDockWidget->show();
}


void MainWindow::pickWhitePoint(double x, double y)
{
	Reference<Veltra::SceneNodeRenderSettings> rs = current_scene_nodes.root.nonNull() ?
		Reference<Veltra::SceneNodeRenderSettings>(current_scene_nodes.root->getRenderSettingsPtr()) : Reference<Veltra::SceneNodeRenderSettings>();
	Colour3f colour(0, 0, 0);
	if(image_view.nonNull())
	{
		double c[3];
		image_view->getPixelColour(x, y, c);
		colour = Colour3f((float)c[0], (float)c[1], (float)c[2]);
	}
	else if(rs.nonNull())
	{
		if(renderer.isNull())
			return;
		MasterBuffer* mb = masterBufferOf(render_buffer_info);
		if(mb)
		{
			BufferLock lock(*mb);
			if(!mb->channels.layers.empty())
			{
				// The first layer's own values: the white is what the scene's light makes of it.
				const RenderChannel* layer = &mb->channels.layers[0];
				const int ix = (int)std::floor(x), iy = (int)std::floor(y);
				Vec3d sum(0, 0, 0);
				for(int dy = -1; dy <= 1; ++dy)
					for(int dx = -1; dx <= 1; ++dx)
						sum += readRenderBufferPixel(layer, ix + dx, iy + dy);
				colour = Colour3f((float)(sum.x / 9), (float)(sum.y / 9), (float)(sum.z / 9));
			}
		}
	}

	const Chromaticity white = ColourSpaceConverter::findWhitePointForColour(Colour3f(1, 1, 1), colour);
	if(rs.isNull())
		return;
	// A black pick (no light there, or no samples yet) has no chromaticity: the white point stays.
	if(!std::isfinite(white.x) || !std::isfinite(white.y))
		return;
	{
		Lock lock(current_scene_nodes.root->mutex);
		rs->setDirtyFlags(1);
		rs->setWhitePoint(white.x, white.y);
	}
	settingsWidget->updateWhitePointControls();
	nodeChanged(rs);
}


// ---- picks in the OpenGL preview ----

void MainWindow::pickFromGLWidget(const Vec3d& dir, const Vec3d& target_point_ws_in_gl, PickerMode mode)
{
	// With a render to ask, the renderer traces the ray and its answer selects. Without one the
	// preview looks the point up in its own scene.
	if(renderer.nonNull() && !cannotTrace(render_state) && renderer->impl->interface.nonNull())
	{
		pending_pick_mode = mode;
		const double origin[3] = { camera_controller.cam_pos.x, camera_controller.cam_pos.y, camera_controller.cam_pos.z };
		const double direction[3] = { dir.x, dir.y, dir.z };
		renderer->impl->interface->traceRay(origin, direction);
	}
	else if(gl_widget && (mode == ::PickMaterial || mode == ::PickObject))
	{
		Reference<Veltra::SceneNode> model, material;
		gl_widget->getObjectAndMaterialAtPoint(target_point_ws_in_gl, model, material);
		Veltra::SceneNodeRef picked = mode == ::PickMaterial ? material : model;
		if(picked.isNull() && current_scene_nodes.root.nonNull())
		{
			Lock lock(current_scene_nodes.root->mutex);
			picked = current_scene_nodes.root->getBackgroundSettings();
		}
		if(picked.nonNull())
			onSelectedNodeChanged(picked);
	}
	viewport->graphicsView->activatePanZoomTool();
}


// ---- camera moves, realtime mode, priority ----

void MainWindow::cameraControllerChanged(bool update_as_trackball)
{
	if(renderer.nonNull() && renderer->impl->interface.nonNull())
		renderer->impl->interface->updateScene(); // the controller has written the camera node
	setRealtime(true);
	if(current_scene_nodes.camera.nonNull())
		emit nodeUpdated(current_scene_nodes.camera);

	// The preview follows the camera; repaints asked for within one frame are drawn once.
	if(gl_widget && glDockWidget->isVisible())
		gl_widget->update();

	noteSceneEdited();

	if(update_as_trackball)
		return;
	if(renderer.isNull() || renderer->impl->interface.isNull() || cannotTrace(render_state))
	{
		// Without a render to ask, the preview's depth under the image centre gives the target.
		if(gl_widget && glDockWidget->isVisible())
			gl_widget->updateTrackballTarget();
		return;
	}

	// The ray through the lens-shifted image centre finds what a free-fly move now looks at.
	const CameraController& cc = camera_controller;
	const double sin_theta = std::sin(cc.theta);
	const Vec3d f(std::cos(cc.phi) * sin_theta, std::sin(cc.phi) * sin_theta, std::cos(cc.theta));
	const Vec3d horizontal(std::sin(cc.phi) * sin_theta, -std::cos(cc.phi) * sin_theta, 0);
	Vec3d r;
	if(horizontal.length() > 0)
		r = horizontal / horizontal.length();
	else
	{
		// Looking straight up or down there is no horizontal right: the controller's own right,
		// which the horizontal one approaches there.
		Vec3d up, forwards;
		cameraVectorsFromAngles(cc.phi, cc.theta, 0, cc.fallback_up, r, up, forwards);
	}
	const Vec3d u = cc.getUpVector();
	Vec3d d = f;
	if(const Veltra::SceneNodeCamera* camera = current_scene_nodes.camera.getPointer())
		if(camera->lens_sensor_dist > 0)
			d = f + r * (camera->lens_shift_right_distance / camera->lens_sensor_dist) + u * (camera->lens_shift_up_distance / camera->lens_sensor_dist);
	const double len = d.length();
	if(!(len > 0) || !std::isfinite(len))
		return;
	d = d / len;

	pending_pick_mode = PickOrbitCentre;
	const double origin[3] = { cc.cam_pos.x, cc.cam_pos.y, cc.cam_pos.z };
	const double direction[3] = { d.x, d.y, d.z };
	renderer->impl->interface->traceRay(origin, direction);
}


void MainWindow::onBackgroundModeStateChanged(int state)
{
	if(renderer.isNull())
		return;
	try
	{
		QtUtils::setProcessPriority(state == Qt::Checked ? PlatformUtils::BelowNormal : PlatformUtils::Normal);
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		QtUtils::showErrorMessage(e.what(), this); // "SetPriorityClass failed: " and the system's reason
	}
}


// ---- the renderer's answers ----

void MainWindow::handleTraceRayAnswer(const Veltra::TraceRayDoneMessageInterface& answer)
{
	const Veltra::HitPos hit = answer.getHitPos();
	const Vec3d hit_pos(hit.x[0], hit.x[1], hit.x[2]);
	switch(pending_pick_mode)
	{
	case PickInfo:
		showHitInfo(answer);
		break;
	case PickFocusPoint:
		focusOnHit(answer);
		break;
	case PickMaterial:
		selectPickedNode(answer.getHitId());
		break;
	case PickObject:
		selectPickedNode(answer.getObjectUID());
		break;
	case PaintMaterial:
		paintMaterialOnHit(answer);
		break;
	case PickCameraTarget:
		if(hit_pos != Vec3d(0, 0, 0))
		{
			camera_controller.target_point_ws = hit_pos;
			camera_controller.updateTrackball(Vec3d(0, 0, 0), Vec3d(0, 0, 0)); // re-aimed at the target
			// Its cameraChanged signal runs cameraControllerChanged(true).
			camera_controller.updateCameraNode(true);
		}
		break;
	case PickOrbitCentre:
		if(hit_pos != Vec3d(0, 0, 0))
			camera_controller.target_point_ws = hit_pos;
		break;
	default: // white points are never traced
		break;
	}
}


void MainWindow::showHitInfo(const Veltra::TraceRayDoneMessageInterface& answer)
{
	std::string text = answer.getDescription().str();
	if(Veltra::SceneNodeRoot* root = current_scene_nodes.root.getPointer())
	{
		Lock lock(root->mutex);
		const Veltra::SceneNode* material = root->getNodeForUID(answer.getHitId());
		if(material && material->getNodeType() == Veltra::SceneNodeType_Material)
		{
			const Veltra::MaterialRef& held = static_cast<const Veltra::SceneNodeMaterial*>(material)->material;
			text += "Hit material: " + material->getName().str() + ", type " + (held.nonNull() ? held->getTypeName().str() : std::string("unknown")) +
				" (UID " + Veltra::SceneNodeUID::toString(material->getUID()).str() + ")\n";
		}
		const Veltra::SceneNode* object = root->getNodeForUID(answer.getObjectUID());
		if(object && object->getNodeType() == Veltra::SceneNodeType_Model)
			text += "Hit object: " + object->getName().str() + " (UID " + Veltra::SceneNodeUID::toString(object->getUID()).str() + ")\n";
	}
	infoDisplay->setRayInfo(text);
}


void MainWindow::selectPickedNode(Veltra::SceneNodeUID uid)
{
	Veltra::SceneNodeRoot* root = current_scene_nodes.root.getPointer();
	if(!root)
		return;
	Veltra::SceneNodeRef node;
	{
		Lock lock(root->mutex);
		if(!uid.valid())
			node = root->getBackgroundSettings();
		else
			node = root->getNodeForUID(uid);
	}
	onSelectedNodeChanged(node); // a null node selects nothing
}


void MainWindow::focusOnHit(const Veltra::TraceRayDoneMessageInterface& answer)
{
	const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
	const Reference<Veltra::SceneNodeCamera> camera = current_scene_nodes.camera;
	if(root.isNull() || camera.isNull())
		return;
	double pos[3], fwd[3], up[3];
	camera->getCameraVectors(pos, fwd, up);
	const Veltra::HitPos hit = answer.getHitPos();
	// The hit's distance along the viewing axis, in single precision.
	const float to_hit[3] = { (float)(hit.x[0] - pos[0]), (float)(hit.x[1] - pos[1]), (float)(hit.x[2] - pos[2]) };
	const float to_hit_len = std::sqrt(to_hit[0] * to_hit[0] + to_hit[1] * to_hit[1] + to_hit[2] * to_hit[2]);
	const float f[3] = { (float)fwd[0], (float)fwd[1], (float)fwd[2] };
	const float f_len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
	const float cosine = (f[0] * to_hit[0] + f[1] * to_hit[1] + f[2] * to_hit[2]) / (f_len * to_hit_len);
	const float focus_distance = (float)answer.getDistance() * cosine;
	// A hit at the camera itself, or a camera without a direction, gives no distance.
	if(!std::isfinite(focus_distance) || !(focus_distance > 0))
		return;
	{
		Lock lock(root->mutex);
		camera->autofocus = false;
		camera->focus_distance = focus_distance;
		camera->setDirtyFlags(1);
	}
	if(CameraControls* controls = qobject_cast<CameraControls*>(propertyEditor->editorForType(Veltra::SceneNodeType_Camera)))
		controls->autofocus_distance = -1;
	cameraControllerChanged(false);
}


void MainWindow::paintMaterialOnHit(const Veltra::TraceRayDoneMessageInterface& answer)
{
	const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
	if(root.isNull() || answer.getMaterialIndex() < 0)
		return;
	Veltra::SceneNodeRef material, old_material;
	Reference<Veltra::SceneNodeModel> model;
	{
		Lock lock(root->mutex);
		material = root->getNodeForUID(sceneGraphWidget->selectedUID);
		Veltra::SceneNode* target = root->getNodeForUID(answer.getObjectUID());
		if(material.isNull() || material->getNodeType() != Veltra::SceneNodeType_Material || !target ||
			target->getNodeType() != Veltra::SceneNodeType_Model)
			return;
		model = static_cast<Veltra::SceneNodeModel*>(target);
		if(model->geometry.isNull() || model->geometry->getNodeType() != Veltra::SceneNodeType_Mesh)
			return;

		const size_t index = (size_t)answer.getMaterialIndex();
		if(index < model->materials.size())
			old_material = model->materials[index];
		else if(!model->materials.empty())
			old_material = model->materials.back();
		model->setMaterial(index, material);
		// Flag 4: the model's emitters changed, so the render's lights are rebuilt.
		const bool emitters = Veltra::isEmittingMaterialNode(old_material.getPointer()) || Veltra::isEmittingMaterialNode(material.getPointer());
		model->setDirtyFlags(emitters ? 1 | 4 : 1);
	}
	nodeChanged(model);
	if(old_material.nonNull() && current_scene_nodes.editedMaterial.getPointer() == old_material.getPointer())
		current_scene_nodes.setNode(material);
}


void MainWindow::handleAutofocusAnswer(double focus_distance)
{
	CameraControls* controls = qobject_cast<CameraControls*>(propertyEditor->editorForType(Veltra::SceneNodeType_Camera));
	if(!controls)
		return;
	controls->autofocus_distance = focus_distance;
	const bool blocked = controls->targetDistanceSpin->blockSignals(true);
	controls->targetDistanceSpin->setValue(focus_distance);
	controls->targetDistanceSpin->blockSignals(blocked);
}


MissingAssetsDialog* MainWindow::missingAssetsDialog()
{
	return missing_assets_dialog;
}


void MainWindow::handleMissingAssets(const Veltra::AssetsMissingMessageInterface& message)
{
	MissingAssetsDialog* dialog = missingAssetsDialog();
	const RenderQueueItem* item = render_queue.getCurrentItem();
	// A render finds again the files the load found missing: only what is new is listed.
	Veltra::Vector<Veltra::String> fresh;
	for(size_t i = 0; i < message.getMissingPaths().size(); ++i)
	{
		const std::string line = message.getMissingPaths()[i].str();
		const std::string marker = "Failed to find texture '";
		const size_t start = line.find(marker);
		const size_t end = start == std::string::npos ? std::string::npos : line.find('\'', start + marker.size());
		const std::string path = end == std::string::npos ? std::string() : line.substr(start + marker.size(), end - start - marker.size());
		if(path.empty() || reported_missing_paths.count(path) == 0)
			fresh.push_back(message.getMissingPaths()[i]);
	}
	if(fresh.empty())
		return;
	dialog->addMissingAssets(Veltra::AssetsMissingMessage(fresh), item ? item->scene_path : std::string());
	if(!missing_assets_shown)
	{
		dialog->show();
		missing_assets_shown = true;
	}
}


// ---- remote updates ----

void MainWindow::handleRemoteNodeUpdate(const RemoteNodeUpdatedMessage& message)
{
	const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
	if(!args.isArgPresent("--remote") || root.isNull())
		return;
	{
		Lock lock(root->mutex);
		root->finalise(message.nodes);
		// A node that took a registered node's place came with its flags before it was
		// registered: recorded now, the render's update finds it.
		for(size_t i = 0; i < message.nodes.size(); ++i)
			if(message.nodes[i].nonNull())
				message.nodes[i]->setDirtyFlags(message.nodes[i]->getDirtyFlags());
		try
		{
			SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
			root->traverse(bind);
		}
		catch(Veltra::Exception& e)
		{
			conPrint("Error while rebinding...: " + e.what());
		}
	}
	for(size_t i = 0; i < message.nodes.size(); ++i)
		if(message.nodes[i].nonNull())
		{
			applyNodeChangeCommon(message.nodes[i]);
			emit nodeUpdated(message.nodes[i]);
		}
}


void MainWindow::handleRemoteResourceInvalidated(const RemoteResourceInvalidatedMessage& message)
{
	const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
	if(!args.isArgPresent("--remote") || root.isNull())
		return;
	{
		Lock lock(root->mutex);
		std::vector<Veltra::SceneNodeMesh*> dropped;
		for(auto& entry : root->getUIDTable())
			if(entry.second.nonNull() && entry.second->getNodeType() == Veltra::SceneNodeType_Mesh)
			{
				Veltra::SceneNodeMesh* mesh = static_cast<Veltra::SceneNodeMesh*>(entry.second.getPointer());
				if(mesh->path.str() == message.path)
				{
					mesh->mesh = Veltra::MeshRef();
					dropped.push_back(mesh);
				}
			}
		// Only the dropped meshes load again: the message names one file and nothing else is read.
		try
		{
			SceneNodeVisitContext load(SceneNodeVisitContext::Kind_LoadData);
			for(Veltra::SceneNodeMesh* mesh : dropped)
				mesh->visit(load);
		}
		catch(Veltra::Exception& e)
		{
			conPrint("Error while loading meshes: " + e.what());
		}
	}
	restartRenderProcess();
}
