#include "sdk_library/DriverMessageConverter.h"

#include "sdk_client/SDKMessages.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/LiveUpdateMessages.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "render/integrators/RenderThreadMessages.h"
#include "networking/NetworkMessages.h"

#include <memory>

namespace
{

// The SDK message for a thread message; null for a message the host does not get.
Veltra::MessageInterface* convert(const ThreadMessage* m)
{
	if(const LogMessage* log = dynamic_cast<const LogMessage*>(m))
		return new Veltra::LogMessage(log->msg);
	if(const StatusMessage* status = dynamic_cast<const StatusMessage*>(m))
		return (status->status >= 0 && status->status <= 3) ? new Veltra::StatusMessage(status->status) : nullptr;
	if(const ErrorMessage* error = dynamic_cast<const ErrorMessage*>(m))
		return new Veltra::ErrorMessage(error->msg);
	if(const RealtimeErrorMessage* error = dynamic_cast<const RealtimeErrorMessage*>(m))
		return new Veltra::RealtimeErrorMessage(error->msg);
	if(const ClientConnectedMessage* c = dynamic_cast<const ClientConnectedMessage*>(m))
		return new Veltra::ClientConnectedMessage(c->address, c->description, c->samplesPerSecond);
	if(const ClientDisconnectedMessage* c = dynamic_cast<const ClientDisconnectedMessage*>(m))
		return new Veltra::ClientDisconnectedMessage(c->address);
	if(const BuildProgressMessage* p = dynamic_cast<const BuildProgressMessage*>(m))
		return new Veltra::ProgressMessage(p->message, p->progress);
	if(const TraceRayDoneMessage* t = dynamic_cast<const TraceRayDoneMessage*>(m))
	{
		std::unique_ptr<Veltra::TraceRayDoneMessage> out(new Veltra::TraceRayDoneMessage());
		out->distance = t->distance;
		for(int i = 0; i < 3; ++i)
			out->hitPos[i] = t->hitPos[i];
		out->hitId = t->hitId;
		out->objectUID = t->objectUID;
		out->triangleIndex = t->triangleIndex;
		out->materialIndex = t->materialIndex;
		out->description = t->description;
		return out.release();
	}
	if(const UpdateDoneMessage* u = dynamic_cast<const UpdateDoneMessage*>(m))
		return new Veltra::UpdateDoneMessage(u->applied != 0, u->changeCounter);
	if(const SceneInfoMessage* s = dynamic_cast<const SceneInfoMessage*>(m))
	{
		// By name: the two classes store the counts in different orders.
		std::unique_ptr<Veltra::SceneInfoMessage> out(new Veltra::SceneInfoMessage());
		out->maxNumTexCoordSets = s->maxNumTexCoordSets;
		out->numObjects = s->numObjects;
		out->numDynamicObjects = s->numDynamicObjects;
		out->numEmittingObjects = s->numEmittingObjects;
		out->numUniqueTriangles = s->numUniqueTriangles;
		out->numInstancedTriangles = s->numInstancedTriangles;
		out->numMaterials = s->numMaterials;
		out->memoryReport = s->memoryReport;
		out->buildReport = s->buildReport;
		return out.release();
	}
	if(const AutofocusDoneMessage* a = dynamic_cast<const AutofocusDoneMessage*>(m))
		return new Veltra::AutofocusDoneMessage(a->focusDistance);
	if(const AssetsMissingMessage* a = dynamic_cast<const AssetsMissingMessage*>(m))
		return new Veltra::AssetsMissingMessage(a->missingPaths);
	if(const PassDoneMessage* p = dynamic_cast<const PassDoneMessage*>(m))
		return new Veltra::PassDoneMessage(p->pass_index, p->scene_epoch);
	return nullptr;
}

} // namespace


void DriverMessageConverter::handleMessage(const ThreadMessageRef& msg)
{
	std::unique_ptr<Veltra::MessageInterface> out(convert(msg.getPointer()));
	if(out)
	{
		veltraInterface->pushMessage(out.get());
		out.release();
	}
}
