#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"

#include <string>
#include <vector>

class MainWindow;
class MasterBuffer;
namespace Veltra
{
class SceneNodeRoot;
class SceneNodeRenderSettings;
class RenderBuffer;
class UInt8Buffer;
class FloatBuffer;
class ToneMapper;
class ImageSaver;
}

// An image file opened in the main window instead of a scene: a .vli render image, an EXR
// (also layered and spectral ones) or an ordinary image. The file is shown through the same
// chain as a render (render buffer, tone mapper, 8-bit buffer, image saver and a small scene
// whose imaging nodes the settings panel edits), all of it held by the window; this object
// only tracks the tone mapping it asked for.
class ImageView : public RefCounted
{
public:
	explicit ImageView(MainWindow* main_window);
	~ImageView() override; // where the prepared objects' types are known

	// Reads the file and builds its render buffer, buffers, tone mapper, image saver and scene
	// aside, touching nothing of the window. An error is shown in an error box naming the file
	// and the reason; returns whether the image can be shown.
	bool prepare(const std::string& path);
	// Hands what prepare built to the window (title, recent files, settings dock, scene and
	// buffers) and starts its tone mapping.
	void install();
	// prepare (unless this path is prepared already), then install; the window's state is left
	// as it was when the file cannot be read. Returns whether the image opened.
	bool open(const std::string& path);

	// The viewport's status line: "Opened image" and, for a .vli, its render time and samples.
	void showImageInfo(const std::string& path);

	// Hands the scene's imaging nodes and the chosen render channel to the tone mapper and
	// queues one tone mapping; the window's tick shows the result.
	void updateToneMapping();

	// The mean of the stored values (first light layer) of the 3 x 3 image pixels around
	// (x, y), always divided by nine: pixels outside the image count as black.
	void getPixelColour(double x, double y, double colour_out[3]) const;

	MainWindow* main_window; // not counted
	std::string prepared_path; // the file prepare read, empty before or after a failure
	struct Prepared
	{
		Reference<Veltra::SceneNodeRoot> root;
		Reference<Veltra::SceneNodeRenderSettings> settings;
		Reference<Veltra::RenderBuffer> buffer;
		Reference<Veltra::UInt8Buffer> uint8_buffer;
		Reference<Veltra::FloatBuffer> float_buffer;
		Reference<Veltra::ToneMapper> tone_mapper;
		Reference<Veltra::ImageSaver> image_saver;
	} prepared;
	bool tone_map_pending; // a tone mapping was asked for and its result is not on screen yet
	int tone_mappings_requested; // how many updateToneMapping has queued
};

// The pixel mean of ImageView::getPixelColour over a master buffer.
void meanPixelColour(const MasterBuffer& buffer, double x, double y, double colour_out[3]);

// The "Opened image" status text; the figures are used only for a .vli path.
std::string openedImageInfoText(const std::string& path, double elapsed_seconds, double total_samples, double image_pixels);
