#pragma once

#include "core/ThreadSafeRefCounted.h"

class Image4f;
class PrintOutput;
namespace Veltra { class TaskManager; }


// The camera's aperture-diffraction filter, applied to a finished image after rendering.
// Implementations supply filterImage; callers use apply.
class DiffractionFilter : public ThreadSafeRefCounted
{
public:
	virtual ~DiffractionFilter() {}

	// Writes the diffracted src into dest (resized to src's size). Never throws: on failure
	// prints "Error while performing aperture diffraction: " + the message to the console
	// and to print_output, and copies src into dest unchanged.
	void apply(PrintOutput& print_output, const Image4f& src, Image4f& dest, Veltra::TaskManager& task_manager) const;

protected:
	// dest already has src's size. May throw Veltra::Exception or std::bad_alloc.
	virtual void filterImage(PrintOutput& print_output, const Image4f& src, Image4f& dest, Veltra::TaskManager& task_manager) const = 0;
};
