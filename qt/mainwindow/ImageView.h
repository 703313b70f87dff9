#pragma once

#include "core/RefCounted.h"

#include <string>
#include <vector>

class MainWindow;
class MasterBuffer;

// An image file opened in the main window instead of a scene: a .vli render image, an EXR
// (also layered and spectral ones) or an ordinary image. The file is shown through the same
// chain as a render (render buffer, tone mapper, 8-bit buffer, image saver and a small scene
// whose imaging nodes the settings panel edits), all of it held by the window; this object
// only tracks the tone mapping it asked for.
class ImageView : public RefCounted
{
public:
	explicit ImageView(MainWindow* main_window);

	// Builds the window's render buffer, buffers, tone mapper, image saver and scene for the
	// file and starts its tone mapping. Errors are shown in the error box; the window's state is
	// then left as it was (only the title, the recent files and the settings dock have changed).
	// Returns whether the image opened.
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
	bool tone_map_pending; // a tone mapping was asked for and its result is not on screen yet
	int tone_mappings_requested; // how many updateToneMapping has queued
};

// The pixel mean of ImageView::getPixelColour over a master buffer.
void meanPixelColour(const MasterBuffer& buffer, double x, double y, double colour_out[3]);

// The "Opened image" status text; the figures are used only for a .vli path.
std::string openedImageInfoText(const std::string& path, double elapsed_seconds, double total_samples, double image_pixels);
