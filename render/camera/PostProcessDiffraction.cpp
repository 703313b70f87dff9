#include "render/camera/PostProcessDiffraction.h"

#include "core/Exception.h"
#include "graphics/Image.h"


const char* const post_process_diffraction_unavailable_message = "Post-process aperture diffraction is not supported yet.";


PostProcessDiffraction::~PostProcessDiffraction() {}


void PostProcessDiffraction::filterImage(PrintOutput&, const Image4f&, Image4f&, Veltra::TaskManager&) const
{
	throw Veltra::Exception("post-process diffraction filter has not been built");
}


bool canBuildPostProcessDiffractionFilter()
{
	return false;
}


void buildPostProcessDiffractionFilter(PostProcessDiffraction& holder, const PostProcessDiffractionInputs& inputs,
	PrintOutput&, Veltra::TaskManager&)
{
	holder.supersample_factor = inputs.supersample_factor;
	throw Veltra::Exception(post_process_diffraction_unavailable_message);
}
