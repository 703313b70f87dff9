/*
 * Keeps the host's side of a render in one process-wide record: renderer slots, nesting counts for
 * suspends and redraw switches, a scripted exclusion answer and a log of calls. The functions and
 * the suspend guard change that record and append to the log, so order can be checked as well as
 * balance. Live merge managers sit in a separate registry, which a reset leaves alone. Exclusion
 * lists are stored as flags, count, then handles, and their handles can be remapped through a
 * merge manager.
 */
#include "exporters/max/fakehost/Renderers.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/SceneFile.h"

#include <cmath>
#include <optional>

namespace MaxSDK
{

namespace
{

struct RendererHostState
{
	std::map<int, Renderer*> slots;
	std::vector<std::string> events;
	int suspendDepth = 0;
	int redrawDisabled = 0;
	std::optional<ExclusionDialogAnswer> exclusionAnswer;
};

RendererHostState& host()
{
	static RendererHostState s;
	return s;
}

} // namespace

RendProgressCallback::~RendProgressCallback() = default;
IIRenderMgr::~IIRenderMgr() = default;

int RecordingProgress::Progress(int done, int total)
{
	reports.emplace_back(done, total);
	// The current report is already counted: with cancelAt 3, two calls return 0, the third and
	// later ones 1.
	return cancelAt > 0 && (int)reports.size() >= cancelAt ? 1 : 0;
}
RenderGlobalContext::~RenderGlobalContext() = default;
IInteractiveRender::~IInteractiveRender() = default;
Renderer::~Renderer() = default;

void viewParamsFromNode(INode* node, TimeValue t, ViewParams& view)
{
	// Starting from defaults drops whatever the caller's record held; a null node keeps the
	// default transform.
	view = ViewParams();
	if(node)
		view.affineTM = Inverse(node->GetNodeTM(t));
	view.projType = PROJ_PERSPECTIVE;
}

bool hostUsesFrameBuffer(Renderer* renderer)
{
	return !renderer || !renderer->HasRequirement(kRequirement_NoVFB);
}

Renderer* GetRenderer(RenderSettingID slot)
{
	// Looks up with find, since indexing would add an empty slot on a mere query.
	const auto it = host().slots.find(slot);
	return it == host().slots.end() ? nullptr : it->second;
}

void AssignRenderer(RenderSettingID slot, Renderer* renderer)
{
	// Stores the bare pointer; a replaced renderer is not deleted here.
	host().slots[slot] = renderer;
}

SuspendAll::SuspendAll()
{
	++host().suspendDepth;
	host().events.push_back("suspend");
}

SuspendAll::~SuspendAll()
{
	--host().suspendDepth;
	host().events.push_back("resume");
}

int suspendAllDepth()
{
	return host().suspendDepth;
}

void DisableSceneRedraw()
{
	++host().redrawDisabled;
	host().events.push_back("redraw off");
}

void EnableSceneRedraw()
{
	// The count stops at zero, so a surplus enable is logged but cannot cancel out a later
	// disable.
	if(host().redrawDisabled > 0)
		--host().redrawDisabled;
	host().events.push_back("redraw on");
}

bool sceneRedrawEnabled()
{
	return host().redrawDisabled == 0;
}

IFileResolutionManager* IFileResolutionManager::GetInstance()
{
	static IFileResolutionManager manager;
	return &manager;
}

void IFileResolutionManager::DoRenderBegin()
{
	host().events.push_back("file render begin");
}

void IFileResolutionManager::DoRenderEnd()
{
	host().events.push_back("file render end");
}

namespace
{
std::map<PartID, IMergeManager*>& mergeManagers()
{
	static std::map<PartID, IMergeManager*> managers;
	return managers;
}
// A dead manager's number is not handed out again, so a stale part id yields null instead of a
// newer manager.
PartID next_merge_number = 1;
} // namespace

IMergeManager::IMergeManager() : number(next_merge_number++)
{
	mergeManagers()[number] = this;
}

IMergeManager::~IMergeManager()
{
	mergeManagers().erase(number);
}

IMergeManager* IMergeManager::FromPartID(PartID part)
{
	const auto it = mergeManagers().find(part);
	return it == mergeManagers().end() ? nullptr : it->second;
}

AnimHandle IMergeManager::GetNewHandle(AnimHandle oldHandle) const
{
	const auto it = handles.find(oldHandle);
	return it == handles.end() ? oldHandle : it->second;
}

void scriptExclusionDialog(const ExclusionDialogAnswer& answer)
{
	host().exclusionAnswer = answer;
}

BOOL DoExclusionListDialog(ExclList* list, BOOL)
{
	host().events.push_back("exclusion dialog");
	if(!list || !host().exclusionAnswer)
		return FALSE;
	const ExclusionDialogAnswer answer = *host().exclusionAnswer;
	// One scripted answer serves one dialog; the next is cancelled unless scripted again. The copy
	// above must come first, as this destroys the stored answer.
	host().exclusionAnswer.reset();
	list->SetHandles({});
	for(INode* n : answer.nodes)
		list->AddNode(n);
	list->SetFlag(ExclList::NT_INCLUDE, answer.include);
	return TRUE;
}

int GetFrameRate()
{
	return TIME_TICKSPERSEC / GetTicksPerFrame();
}

// The list's data: its flags, the count of nodes and their handles.
IOResult saveExclList(const ExclList& list, ISave* isave)
{
	ULONG written = 0;
	const ULONG flags = list.Flags();
	const std::vector<AnimHandle>& handles = list.Handles();
	const uint32_t count = (uint32_t)handles.size();
	IOResult r = isave->Write(&flags, sizeof(flags), &written);
	if(r == IO_OK)
		r = isave->Write(&count, sizeof(count), &written);
	if(r == IO_OK && count)
		r = isave->Write(handles.data(), (ULONG)(count * sizeof(AnimHandle)), &written);
	return r;
}

IOResult loadExclList(ExclList& list, ILoad* iload)
{
	ULONG read = 0;
	ULONG flags = 0;
	uint32_t count = 0;
	IOResult r = iload->Read(&flags, sizeof(flags), &read);
	if(r == IO_OK)
		r = iload->Read(&count, sizeof(count), &read);
	if(r != IO_OK)
		return r;
	// Refuses a bad count before allocating for it. The product is 64-bit: with 8-byte handles,
	// 0x20000000 entries would wrap to 0 in 32 bits.
	if((uint64_t)count * sizeof(AnimHandle) > iload->CurChunkLength())
		return IO_ERROR;
	std::vector<AnimHandle> handles(count);
	if(count && (r = iload->Read(handles.data(), (ULONG)(count * sizeof(AnimHandle)), &read)) != IO_OK)
		return r;
	// Reached only after every read succeeded, so a failed load leaves the list untouched.
	// Clearing all flags first makes the stored ones replace the old.
	list.SetFlag(~(ULONG)0, false);
	list.SetFlag(flags, true);
	list.SetHandles(handles);
	return IO_OK;
}

void remapExclList(ExclList& list, const IMergeManager& merge)
{
	std::vector<AnimHandle> handles = list.Handles();
	for(AnimHandle& h : handles)
		h = merge.GetNewHandle(h);
	list.SetHandles(handles);
}

std::vector<std::string>& rendererEvents()
{
	return host().events;
}

void resetRenderers()
{
	// Call with no SuspendAll alive: its destructor would still count down, from 0 to -1.
	host() = RendererHostState();
}

} // namespace MaxSDK
