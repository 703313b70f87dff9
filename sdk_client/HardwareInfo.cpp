/*
 * Creates the hardware query object by name through the context and holds its handle.
 */
#include "sdk_client/HardwareInfo.h"

#include "sdk_client/CreateInterface.h"

namespace Veltra
{

HardwareInfo::HardwareInfo(const VeltraContext& context)
:	api(createInterface<HardwareInfoDLLAPI>(context, "HardwareInfoDLLAPI"))
{}

HardwareInfo::~HardwareInfo() {}

} // namespace Veltra
