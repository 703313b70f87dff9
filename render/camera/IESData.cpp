/*
 * Looks profiles up by path and parses on a miss; a path that failed is tried again on the next
 * call.
 */
#include "render/camera/IESData.h"

#include "render/camera/IESDatum.h"


std::shared_ptr<const IESDatum> IESData::getOrLoad(const std::string& path)
{
	const auto it = profiles->find(path);
	if(it != profiles->end())
		return std::static_pointer_cast<const IESDatum>(it->second);

	std::shared_ptr<IESDatum> datum;
	try
	{
		datum = std::make_shared<IESDatum>(path);
	}
	catch(IESDatumExcep& e)
	{
		throw IESDataExcep(e.what());
	}
	(*profiles)[path] = datum;
	return datum;
}
