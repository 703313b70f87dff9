#include "render/camera/DiffractionFilter.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/PrintOutput.h"
#include "graphics/Image4f.h"

#include <new>


static void reportFailure(PrintOutput& print_output, const std::string& what)
{
	const std::string line = "Error while performing aperture diffraction: " + what;
	conPrint(line);
	print_output.print(line);
}


void DiffractionFilter::apply(PrintOutput& print_output, const Image4f& src, Image4f& dest, Veltra::TaskManager& task_manager) const
{
	dest.resizeNoCopy(src.getWidth(), src.getHeight());
	try
	{
		filterImage(print_output, src, dest, task_manager);
		return;
	}
	catch(Veltra::Exception& e)
	{
		reportFailure(print_output, e.what());
	}
	catch(std::bad_alloc&)
	{
		reportFailure(print_output, "memory allocation failure");
	}
	dest = src;
}
