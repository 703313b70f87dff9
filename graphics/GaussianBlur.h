#pragma once

template <class V, class Traits> class ImageMap;
class FloatComponentValueTraits;
typedef ImageMap<float, FloatComponentValueTraits> ImageMapFloat;
namespace Veltra { class TaskManager; }

// Blurs channel 0 of src into channel 0 of dest (same width and height) with a Gaussian of
// standard deviation sigma texels, as a horizontal then a vertical pass run on the task
// manager. Borders wrap around, as maps tile. A sigma that is not positive copies the channel.
void gaussianBlurImageMapFloat(const ImageMapFloat& src, ImageMapFloat& dest, float sigma, Veltra::TaskManager& task_manager);
