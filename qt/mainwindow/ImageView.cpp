#include "qt/mainwindow/ImageView.h"

#include "qt/mainwindow/MainWindow.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneGraphWidget.h"
#include "qt/controls/CentralInfoFrame.h"
#include "qt/controls/QtUtils.h"

#include "graphics/EXRCodec.h"
#include "graphics/Image.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "scene_io/SceneParser.h"
#include "scene_io/VliFile.h"
#include "sdk/FloatBuffer.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraException.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_library/SaveEXRTasks.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraContext.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/VeltraXMLDoc.h"

#include <QCoreApplication>
#include <QDockWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

QString tr(const char* text)
{
	return QCoreApplication::translate("MainWindow", text);
}

// Linear sRGB (D65) to CIE XYZ: the inverse of the XYZ-to-sRGB matrix the renderer uses.
struct SRGBToXYZ
{
	SRGBToXYZ()
	{
		static const double a[3][3] = { { 3.2407102, -1.5372601, -0.49857101 }, { -0.96925801, 1.87599, 0.041555699 },
			{ 0.055635199, -0.203996, 1.05707 } };
		const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
			a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
		for(int r = 0; r < 3; ++r)
			for(int k = 0; k < 3; ++k)
			{
				// The cofactor of (k, r) over the determinant.
				const int r0 = (k + 1) % 3, r1 = (k + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
				m[r][k] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
			}
	}
	double m[3][3];
};

void linearSRGBToXYZ(float* c)
{
	static const SRGBToXYZ to_xyz;
	const double x = c[0], y = c[1], z = c[2];
	for(int r = 0; r < 3; ++r)
		c[r] = (float)(to_xyz.m[r][0] * x + to_xyz.m[r][1] * y + to_xyz.m[r][2] * z);
}

bool startsWith(const std::string& s, const char* prefix)
{
	return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Default render settings for an image of width x height without super-sampling.
Reference<Veltra::SceneNodeRenderSettings> imageRenderSettings(uint64_t width, uint64_t height)
{
	Reference<Veltra::SceneNodeRenderSettings> rs = Veltra::SceneNodeRenderSettings::getDefaults();
	rs->width.set((int32_t)width);
	rs->height.set((int32_t)height);
	rs->super_sample_factor.set(1);
	return rs;
}

void setD65WhitePoint(Veltra::SceneNodeRenderSettings& rs)
{
	double x, y;
	Veltra::SceneNodeRenderSettings::getWhitePointForWhiteBalance(Veltra::String("D65"), x, y);
	rs.setWhitePoint(x, y);
}

// Gives the master buffer the shape of a plain image: width x height pixels of 'stride' floats,
// no filter margin, no super-sampling, no regions and no channels yet (the caller lays them out).
void shapeAsImage(MasterBuffer& mb, uint64_t width, uint64_t height, uint64_t stride)
{
	mb.imageWidth = width;
	mb.imageHeight = height;
	mb.layerWidth = width;
	mb.layerHeight = height;
	mb.margin = 0;
	mb.superSampleFactor = 1;
	mb.renderRegions.clear();
	RenderChannels& c = mb.channels;
	c.clearLayout();
	c.width = width;
	c.height = height;
	c.stride = stride;
	c.frontData.resize((size_t)(width * height * stride));
	c.backData.resize(0);
	c.regionData.resize(0);
	c.regionDataPresent = false;
}

// The wavelength (nm) a spectral channel name gives ("wavelength412_50" is 412.5), or NaN.
double bucketWavelength(const std::string& name)
{
	const size_t at = name.find("wavelength");
	if(at == std::string::npos)
		return std::nan("");
	try
	{
		return StringUtils::stringToDouble(StringUtils::replaceAll(name.substr(at + 10), "_", "."));
	}
	catch(StringUtilsExcep&)
	{
		return std::nan("");
	}
}

// Fills the buffer from the float channels of an EXR. Light layers come from channels named
// "Layer N.<component>", spectral bins from "spectral.*" and "wavelength*" channels; without a
// layer the first three channels are the picture. Every layer is linear sRGB. A depth map (one channel of the same
// size, may be null) becomes the depth channel.
void fillFromEXR(MasterBuffer& mb, const ImageMapFloat& map, const ImageMapFloat* depth, Veltra::SceneNodeRenderSettings& rs)
{
	const uint64_t W = map.width, H = map.height, C = map.num_channels;
	std::vector<std::string> names = map.channel_names;
	names.resize((size_t)C);

	std::vector<RenderChannel> layers;
	RenderChannel spectral;
	for(size_t k = 0; k < names.size(); ++k)
	{
		const std::string& name = names[k];
		if(name.find('.') != std::string::npos)
		{
			const std::vector<std::string> parts = StringUtils::split(name, '.');
			if(parts.size() < 2 || parts.front().empty() || parts.back().empty())
				throw Veltra::Exception("invalid layer name.");
			const std::string& prefix = parts[0];
			if(startsWith(prefix, "Layer "))
			{
				const int n = StringUtils::stringToInt(prefix.substr(6));
				if(n >= 0 && (size_t)n >= layers.size())
				{
					// The layer's floats are where its channels are in the file, which may hold
					// channels between the layers (an alpha, an unknown channel).
					if(k + 3 > C)
						throw Veltra::Exception("invalid layer name.");
					layers.push_back(RenderChannel(RenderChannelType_Layer, prefix, (int32_t)k, 3));
				}
			}
			else if(prefix == "spectral")
			{
				if(!spectral.isPresent())
					spectral = RenderChannel(RenderChannelType_Spectral, "spectral", (int32_t)k, 0);
				spectral.numComponents++;
			}
		}
		else if(startsWith(name, "wavelength"))
		{
			if(!spectral.isPresent())
				spectral = RenderChannel(RenderChannelType_Spectral, "spectral", (int32_t)k, 0);
			spectral.numComponents++;
		}
	}

	// Without a light layer the picture is the first three channels; a file of fewer channels
	// gets three grey floats of its own after them, so nothing is read past a pixel.
	const bool own_layer = layers.empty() && C < 3;
	if(depth && (depth->width != W || depth->height != H || depth->num_channels != 1))
		depth = nullptr;
	const uint64_t depth_at = C;
	const uint64_t own_at = C + (depth ? 1 : 0);
	const uint64_t stride = own_at + (own_layer ? 3 : 0);
	shapeAsImage(mb, W, H, stride);
	RenderChannels& channels = mb.channels;
	const float* src = map.getData();
	float* dst = channels.frontData.data();
	for(uint64_t i = 0; i < W * H; ++i)
	{
		for(uint64_t c = 0; c < C; ++c)
			dst[i * stride + c] = src[i * C + c];
		if(depth)
			dst[i * stride + depth_at] = depth->getData()[i];
		if(own_layer)
			for(uint64_t c = 0; c < 3; ++c)
				dst[i * stride + own_at + c] = C > 0 ? src[i * C] : 0.f;
	}
	if(depth)
	{
		channels.depth = RenderChannel(RenderChannelType_Auxiliary, "depth", (int32_t)depth_at, 1);
		rs.depth_channel.set(true);
	}

	if(spectral.isPresent())
	{
		channels.spectral = spectral;
		const double first = bucketWavelength(names[(size_t)spectral.offset]);
		const double second = spectral.numComponents > 1 ? bucketWavelength(names[(size_t)spectral.offset + 1]) : std::nan("");
		if(std::isfinite(first) && std::isfinite(second) && second > first)
		{
			channels.spectralStartWavelength = (float)first;
			channels.spectralBucketWidth = (float)(second - first);
		}
		rs.spectral_output.set(true);
	}

	if(layers.empty())
	{
		const int32_t offset = own_layer ? (int32_t)own_at : 0;
		layers.push_back(RenderChannel(RenderChannelType_Layer, "Layer", offset, 3));
	}
	// The files hold linear sRGB, the layers of a render saved with its layers and channels too
	// (they went through the imaging's colour matrix): the buffer holds CIE XYZ.
	for(const RenderChannel& layer : layers)
		for(uint64_t i = 0; i < W * H; ++i)
			linearSRGBToXYZ(dst + i * stride + layer.offset);
	channels.layers = layers;
	channels.rebuildAllChannels();
	mb.frontSamples = (double)(W * H);
}

// Fills the buffer from an ordinary image: one layer in CIE XYZ, premultiplied by the alpha
// channel when the image has one.
void fillFromImage(MasterBuffer& mb, const Map2D& map)
{
	const uint64_t W = map.mapWidth(), H = map.mapHeight();
	const Reference<Image> rgb = map.toImage();
	const Reference<Map2D> alpha = map.hasAlpha() ? map.extractAlpha() : Reference<Map2D>();
	const uint64_t stride = alpha.nonNull() ? 4 : 3;
	shapeAsImage(mb, W, H, stride);
	RenderChannels& channels = mb.channels;
	channels.layers = { RenderChannel(RenderChannelType_Layer, "layer 0", 0, 3) };
	if(alpha.nonNull())
		channels.alpha = RenderChannel(RenderChannelType_Alpha, "alpha", 3, 1);
	float* dst = channels.frontData.data();
	for(uint64_t y = 0; y < H; ++y)
		for(uint64_t x = 0; x < W; ++x)
		{
			float* p = dst + (y * W + x) * stride;
			const Colour3f& c = rgb->getPixel((size_t)x, (size_t)y);
			p[0] = c.r;
			p[1] = c.g;
			p[2] = c.b;
			if(alpha.nonNull())
			{
				const float a = alpha->pixelColour(x, y).r;
				p[3] = a;
				for(int k = 0; k < 3; ++k)
					p[k] *= a;
			}
			linearSRGBToXYZ(p);
		}
	channels.rebuildAllChannels();
	mb.frontSamples = (double)(W * H);
}

// The scene data a .vli or an EXR saved by the program keeps (the tone mapping and the render
// settings it was shown with): errors in it are logged, and opening goes on with defaults.
void readSceneData(MainWindow& w, const std::string& scene_data, Reference<Veltra::SceneNodeRenderSettings>& rs,
	Reference<Veltra::SceneNodeTonemapping>& tonemapping)
{
	if(scene_data.empty())
		return;
	try
	{
		VeltraXMLDoc doc(scene_data.data(), scene_data.size());
		const pugi::xml_node root_elem = doc.doc.document_element();
		if(!root_elem)
			throw VeltraXMLDocExcep("Could not find root element in file '" + doc.path + "'.");
		SceneParser parser;
		for(pugi::xml_node e = root_elem.first_child(); e; e = e.next_sibling())
		{
			if(e.type() != pugi::node_element)
				continue;
			if(std::strcmp(e.name(), "tonemapping") == 0)
				tonemapping = parser.parseTonemappingElement(e);
			else if(std::strcmp(e.name(), "renderer_settings") == 0)
				rs = Veltra::SceneNodeRenderSettings::combine(*Veltra::SceneNodeRenderSettings::getDefaults(), *parser.parseRenderSettingsElement(e));
		}
	}
	catch(VeltraXMLDocExcep& e)
	{
		w.appendLogLine("Error while loading node data: " + e.what());
		conPrint("Error while loading node data: " + e.what());
	}
	catch(Veltra::SceneParserExcep& e)
	{
		// Opened with defaults, as after an XML error.
		w.appendLogLine("Error while loading node data: " + e.what());
		conPrint("Error while loading node data: " + e.what());
		rs = Reference<Veltra::SceneNodeRenderSettings>();
		tonemapping = Reference<Veltra::SceneNodeTonemapping>();
	}
}

} // namespace

ImageView::ImageView(MainWindow* main_window_)
:	main_window(main_window_), tone_map_pending(false), tone_mappings_requested(0)
{}

ImageView::~ImageView() {}

bool ImageView::prepare(const std::string& path)
{
	MainWindow& w = *main_window;
	prepared_path.clear();
	try
	{
		// Everything is built aside and handed to the window by install, so that a file that
		// fails to open leaves the window, and the scene it shows, as they were.
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		root->addNode(new Veltra::SceneNodeCamera());
		Reference<Veltra::SceneNodeRenderSettings> rs;
		Reference<Veltra::SceneNodeTonemapping> tonemapping;
		Reference<Veltra::RenderBuffer> buffer;
		std::string scene_path;

		if(FileUtils::hasExtension(path, "vli"))
		{
			VliFileInfo info;
			VliFile::readInfo(path, info);
			readSceneData(w, info.scene_data, rs, tonemapping);
			if(rs.isNull())
				rs = Veltra::SceneNodeRenderSettings::getDefaults();
			root->addNode(rs);
			rs->width.set((int32_t)info.width);
			rs->height.set((int32_t)info.height);
			rs->super_sample_factor.set((int32_t)info.ss_factor);

			buffer = new Veltra::RenderBuffer(root);
			MasterBuffer& mb = *buffer->masterBuffer;
			RenderChannels& channels = mb.channels;
			VliFileInfo data_info;
			VliFile::read(path, channels, data_info);
			// The file's own buffer shape wins over what the settings would have made.
			mb.margin = vliBufferMargin(channels, data_info);
			mb.layerWidth = channels.width;
			mb.layerHeight = channels.height;
			mb.imageWidth = data_info.width;
			mb.imageHeight = data_info.height;
			mb.superSampleFactor = data_info.ss_factor;
			mb.frontSamples = data_info.num_samples;
			mb.resumedRenderTime = data_info.render_time;
			if(!channels.regionDataPresent || channels.regionData.size() == 0)
			{
				rs->render_regions.clear();
				mb.renderRegions.clear();
				channels.regionDataPresent = false;
			}
			scene_path = info.scene_path;
		}
		else if(FileUtils::hasExtension(path, "exr"))
		{
			const Reference<Map2D> map = ImageCodecs::loadImage(w.program_dir, path);
			rs = imageRenderSettings(map->mapWidth(), map->mapHeight());
			root->addNode(rs);
			buffer = new Veltra::RenderBuffer(root);
			Reference<ImageMapFloat> float_map(dynamic_cast<ImageMapFloat*>(map.getPointer()));
			if(float_map.isNull()) // half floats: read again as floats, with the channel names
				float_map = EXRCodec::readAsFloat(path);
			// The layered file keeps its depth outside the layers, where the reader does not look.
			const std::vector<std::string>& names = float_map->channel_names;
			Reference<ImageMapFloat> depth;
			if(std::find(names.begin(), names.end(), "depth") == names.end())
				depth = EXRCodec::readChannel(path, "depth");
			fillFromEXR(*buffer->masterBuffer, *float_map, depth.getPointer(), *rs);
			setD65WhitePoint(*rs);
			// A file saved by the program opens with the tone mapping it was shown with; its
			// render settings are those of its pixels, made above.
			Reference<Veltra::SceneNodeRenderSettings> saved_settings;
			readSceneData(w, EXRCodec::readTextAttribute(path, Veltra::exr_scene_data_attribute), saved_settings, tonemapping);
		}
		else
		{
			const Reference<Map2D> map = ImageCodecs::loadImage(w.program_dir, path);
			rs = imageRenderSettings(map->mapWidth(), map->mapHeight());
			root->addNode(rs);
			buffer = new Veltra::RenderBuffer(root);
			fillFromImage(*buffer->masterBuffer, *map);
			setD65WhitePoint(*rs);
		}

		const MasterBuffer& mb = *buffer->masterBuffer;
		rs->width.set((int32_t)mb.imageWidth);
		rs->height.set((int32_t)mb.imageHeight);
		rs->super_sample_factor.set((int32_t)mb.superSampleFactor);

		if(tonemapping.isNull())
		{
			tonemapping = new Veltra::SceneNodeTonemapping();
			tonemapping->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Linear;
			tonemapping->scale = 1.0;
		}
		root->addNode(tonemapping);

		// The scene declares as many light layers as the image holds.
		Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
		diffuse->layer = (int32_t)std::max<size_t>(1, mb.channels.layers.size()) - 1;
		root->addNode(new Veltra::SceneNodeMaterial(diffuse));

		Reference<Veltra::UInt8Buffer> uint8_buffer = new Veltra::UInt8Buffer();
		Reference<Veltra::FloatBuffer> float_buffer = new Veltra::FloatBuffer();
		Reference<Veltra::ToneMapper> tone_mapper = new Veltra::ToneMapper(*w.context, buffer, uint8_buffer, float_buffer);
		if(!tone_mapper->getErrorString().empty())
			throw Veltra::VeltraException(tone_mapper->getErrorString().str());
		Reference<Veltra::ImageSaver> image_saver =
			new Veltra::ImageSaver(*w.context, Veltra::String(scene_path), buffer, uint8_buffer, float_buffer, rs);

		prepared.root = root;
		prepared.settings = rs;
		prepared.buffer = buffer;
		prepared.uint8_buffer = uint8_buffer;
		prepared.float_buffer = float_buffer;
		prepared.tone_mapper = tone_mapper;
		prepared.image_saver = image_saver;
		prepared_path = path;
		return true;
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(QtUtils::toQString("Could not open the image '" + path + "': " + e.what()), &w);
		return false;
	}
}

void ImageView::install()
{
	MainWindow& w = *main_window;
	const std::string path = prepared_path;
	w.current_file_path = path;
	w.updateWindowTitle();
	w.addRecentFile(QtUtils::toQString(path));

	w.viewport->showImageScene();
	w.settingsDockWidget->show();
	w.settingsDockWidget->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

	w.render_buffer_info = prepared.buffer;
	w.current_scene_nodes.setScene(prepared.root);
	w.viewport->updateRenderChannelList(prepared.settings.getPointer(), prepared.root.getPointer());
	w.settingsWidget->loadFromScene();
	w.sceneGraphWidget->setScene(prepared.root);
	w.uint8_buffer = prepared.uint8_buffer;
	w.float_buffer = prepared.float_buffer;
	w.tone_mapper = prepared.tone_mapper;
	w.image_saver = prepared.image_saver;
	prepared = Prepared(); // the window holds them now

	updateToneMapping();
	showImageInfo(path);
}

bool ImageView::open(const std::string& path)
{
	if(prepared_path != path && !prepare(path))
		return false;
	install();
	return true;
}

std::string openedImageInfoText(const std::string& path, double elapsed, double total_samples, double image_pixels)
{
	std::string s = tr("Opened image").toStdString();
	if(!FileUtils::hasExtension(path, "vli"))
		return s + ".";
	s += "  |  " + tr("Render time elapsed: ").toStdString() + StringUtils::formatSecondsHMS((int32_t)std::min(elapsed, 2.0e9));
	s += "  |  " + tr("Samples per pixel: ").toStdString() + StringUtils::doubleToStringDecimals(image_pixels > 0 ? total_samples / image_pixels : 0.0, 2) + ", ";
	// A render saved at once has no time: no rate to give rather than an undefined one.
	const double rate = elapsed > 0 ? total_samples / elapsed * 0.001 : 0.0;
	const double shown = std::isfinite(rate) ? std::min(rate, 9.0e18) : 0.0;
	s += QString::number((qlonglong)shown, 10).toStdString() + "k " + tr("samples").toStdString() + "/s";
	return s;
}

void ImageView::showImageInfo(const std::string& path)
{
	MainWindow& w = *main_window;
	double elapsed = 0, samples = 0, pixels = 0;
	if(w.render_buffer_info.nonNull() && w.render_buffer_info->masterBuffer)
	{
		const MasterBuffer& mb = *w.render_buffer_info->masterBuffer;
		elapsed = mb.getRenderTimeElapsed() + mb.resumedRenderTime;
		samples = mb.frontSamples;
		pixels = (double)mb.imageWidth * (double)mb.imageHeight;
	}
	w.viewport->setStatusText(QtUtils::toQString(openedImageInfoText(path, elapsed, samples, pixels)));
}

void ImageView::updateToneMapping()
{
	MainWindow& w = *main_window;
	if(w.tone_mapper.isNull() || w.tone_mapper->api.isNull())
		return;
	const CurrentSceneNodes& nodes = w.current_scene_nodes;
	w.tone_mapper->update(nodes.toneMapping, nodes.renderSettings, nodes.camera);
	w.tone_mapper->api->setSourceRenderChannel(w.viewport->currentRenderChannelCode());
	w.tone_mapper->api->updateAsync();
	w.viewport->updating_image_frame->show();
	tone_map_pending = true;
	++tone_mappings_requested;
}

void meanPixelColour(const MasterBuffer& mb, double x, double y, double colour_out[3])
{
	const RenderChannels& c = mb.channels;
	const int64_t i0 = (int64_t)x, j0 = (int64_t)y; // toward zero
	const int64_t m = (int64_t)mb.margin, s = (int64_t)mb.superSampleFactor;
	double sum[3] = { 0, 0, 0 };
	if(!c.layers.empty())
		for(int64_t i = i0 - 1; i <= i0 + 1; ++i)
			for(int64_t j = j0 - 1; j <= j0 + 1; ++j)
			{
				const int64_t bx = s * (i + m), by = s * (j + m);
				if(bx < 0 || by < 0 || bx >= (int64_t)c.width || by >= (int64_t)c.height)
					continue;
				const bool region = c.regionDataPresent && c.regionData.size() == c.frontData.size() && mb.isPixelInRenderRegion(bx, by);
				const float* data = region ? c.regionData.data() : c.frontData.data();
				const float* p = data + ((uint64_t)by * c.width + (uint64_t)bx) * c.stride + (uint64_t)c.layers[0].offset;
				if(c.layers[0].numComponents >= 3)
					for(int k = 0; k < 3; ++k)
						sum[k] += p[k];
				else
					sum[0] += p[0];
			}
	for(int k = 0; k < 3; ++k)
		colour_out[k] = sum[k] * 0.1111111111111111;
}

void ImageView::getPixelColour(double x, double y, double colour_out[3]) const
{
	const MainWindow& w = *main_window;
	if(w.render_buffer_info.isNull() || !w.render_buffer_info->masterBuffer)
	{
		colour_out[0] = colour_out[1] = colour_out[2] = 0;
		return;
	}
	meanPixelColour(*w.render_buffer_info->masterBuffer, x, y, colour_out);
}
