/*
 * Gives maps an empty default shader and passes render start and end to each object that a
 * reference enumeration reaches.
 */
#include "exporters/max/source/plugin/ExportInterfaces.h"

#include "sdk/ShaderInfo.h"

namespace VeltraMax
{

Reference<Veltra::ShaderInfo> VM_Texmap_Interface::getShader(int)
{
	return Reference<Veltra::ShaderInfo>();
}

int Render_Begin_Enum::proc(MaxSDK::ReferenceMaker* rm)
{
	// A handle already in the set makes insert return false.
	if(!reached.insert(rm->GetHandle()).second)
		return DEP_ENUM_SKIP;
	rm->RenderBegin(time);
	return DEP_ENUM_CONTINUE;
}

int Render_End_Enum::proc(MaxSDK::ReferenceMaker* rm)
{
	if(!reached.insert(rm->GetHandle()).second)
		return DEP_ENUM_SKIP;
	rm->RenderEnd(time);
	return DEP_ENUM_CONTINUE;
}

} // namespace VeltraMax
