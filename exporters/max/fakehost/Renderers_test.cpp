// The stand-in's renderer pieces: the exclusion list's own data and its remap through a merge,
// the suspend guard and redraw switch, the renderer slots and frame-buffer query, the frame rate.

#include "exporters/max/fakehost/Renderers.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/SceneFile.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace MaxSDK;

namespace
{

// One chunk's bytes, written and read back in memory.
class MemorySave : public ISave
{
public:
	// Chunk calls leave no bytes, so data holds just what Write was given.
	void BeginChunk(USHORT) override {}
	void EndChunk() override {}
	IOResult Write(const void* buf, ULONG bytes, ULONG* written) override
	{
		data.append(static_cast<const char*>(buf), bytes);
		*written = bytes;
		return IO_OK;
	}
	std::string data;
};

// The whole string counts as one chunk: CurChunkLength is its full size and no child chunk ever
// opens. The string is held by value, so a test may pass a temporary such as a substr.
class MemoryLoad : public ILoad
{
public:
	explicit MemoryLoad(std::string d) : data(std::move(d)) {}
	IOResult OpenChunk() override { return IO_END; }
	USHORT CurChunkID() override { return 0; }
	ULONG CurChunkLength() override { return (ULONG)data.size(); }
	IOResult CloseChunk() override { return IO_OK; }
	IOResult Read(void* buf, ULONG bytes, ULONG* read) override
	{
		// A read past the end fails as a whole: buf, *read and the position stay as they were, so
		// losing one byte is an error and not a shorter read.
		if(at + bytes > data.size())
			return IO_ERROR;
		std::memcpy(buf, data.data() + at, bytes);
		at += bytes;
		*read = bytes;
		return IO_OK;
	}
	IOResult ReadWStringChunk(MSTR&) override { return IO_ERROR; }
	std::string data;
	size_t at = 0;
};

class TestRenderer : public Renderer
{
public:
	int Open(INode*, INode*, ViewParams*, RendParams&, HWND, DefaultLight*, int, RendProgressCallback*) override { return 1; }
	int Render(TimeValue, Bitmap*, FrameRendParams&, HWND, RendProgressCallback*, ViewParams*) override { return 1; }
	void Close(HWND, RendProgressCallback*) override {}
	RendParamDlg* CreateParamDialog(IRendParams*, BOOL) override { return nullptr; }
	void ResetParams() override {}
	// The answer is true for kRequirement_NoVFB alone, and then only while the flag is set, so a
	// test can flip it on one object.
	bool HasRequirement(int requirement) override { return requirement == kRequirement_NoVFB && noFrameBuffer; }
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_DONTCARE; }
	bool noFrameBuffer = false;
};

} // namespace

// The list's flags and nodes come back in order; data cut short fails and leaves the list.
TEST(Renderers, ExclusionListDataAndMerge)
{
	INode root;
	INode* a = root.CreateChild("a");
	INode* b = root.CreateChild("b");
	ExclList list;
	list.SetFlag(ExclList::NT_AFFECT_ILLUM | ExclList::NT_INCLUDE);
	// b goes in before a, the reverse of their creation, so a list that came back sorted or in
	// scene order would not match.
	list.AddNode(b);
	list.AddNode(a);
	MemorySave save;
	ASSERT_EQ(saveExclList(list, &save), IO_OK);

	ExclList back;
	// A different flag is set first to show that loading replaces the flags and does not add to
	// them.
	back.SetFlag(ExclList::NT_AFFECT_SHADOWCAST);
	MemoryLoad load(save.data);
	ASSERT_EQ(loadExclList(back, &load), IO_OK);
	EXPECT_EQ(back.Handles(), list.Handles());
	EXPECT_EQ(back.Flags(), list.Flags());
	EXPECT_EQ(back[0], b);

	// The cuts run from no data at all to all but the last byte. The list starts with a in it, so
	// a load that cleared or half filled it before failing would show.
	for(size_t cut : { (size_t)0, (size_t)2, (size_t)6, save.data.size() - 1 })
	{
		SCOPED_TRACE(cut);
		ExclList kept;
		kept.AddNode(a);
		MemoryLoad shortLoad(save.data.substr(0, cut));
		EXPECT_EQ(loadExclList(kept, &shortLoad), IO_ERROR);
		EXPECT_EQ(kept.Handles(), std::vector<AnimHandle>{ a->GetHandle() });
	}

	IMergeManager merge;
	// Only a is mapped. b has no entry and must keep its handle, so { b, a } becomes { b, 77 }.
	merge.handles[a->GetHandle()] = 77;
	EXPECT_EQ(IMergeManager::FromPartID(merge.AsPartID()), &merge);
	remapExclList(list, merge);
	EXPECT_EQ(list.Handles(), (std::vector<AnimHandle>{ b->GetHandle(), 77 }));
	// The manager dies when the lambda returns; its PartID must then give null and not a stale
	// pointer.
	const PartID gone = [] {
		IMergeManager m;
		return m.AsPartID();
	}();
	EXPECT_EQ(IMergeManager::FromPartID(gone), nullptr);
}

// Guards nest and record; the redraw switch counts; the slots and the frame-buffer query; the
// frame rate from the ticks per frame.
TEST(Renderers, HostServices)
{
	state().reset();
	resetRenderers();
	{
		SuspendAll outer;
		{
			SuspendAll inner;
			EXPECT_EQ(suspendAllDepth(), 2);
		}
		// Two disables and one enable leave the count at one, so redraw is still off; the second
		// enable brings it back.
		DisableSceneRedraw();
		DisableSceneRedraw();
		EnableSceneRedraw();
		EXPECT_FALSE(sceneRedrawEnabled());
		EnableSceneRedraw();
		EXPECT_TRUE(sceneRedrawEnabled());
		IFileResolutionManager::GetInstance()->DoRenderBegin();
		IFileResolutionManager::GetInstance()->DoRenderEnd();
	}
	// The outer guard ended with the block, which is why the last "resume" follows "file render
	// end".
	EXPECT_EQ(suspendAllDepth(), 0);
	EXPECT_EQ(rendererEvents(), (std::vector<std::string>{ "suspend", "suspend", "resume", "redraw off", "redraw off", "redraw on",
		"redraw on", "file render begin", "file render end", "resume" }));

	TestRenderer r;
	EXPECT_EQ(GetRenderer(RS_IReshade), nullptr);
	AssignRenderer(RS_IReshade, &r);
	EXPECT_EQ(GetRenderer(RS_IReshade), &r);
	EXPECT_EQ(GetRenderer(RS_Production), nullptr);
	EXPECT_TRUE(hostUsesFrameBuffer(&r));
	r.noFrameBuffer = true;
	EXPECT_FALSE(hostUsesFrameBuffer(&r));
	// This empties the slot while r, a local of the test, is still alive.
	resetRenderers();
	EXPECT_EQ(GetRenderer(RS_IReshade), nullptr);

	// At 4800 ticks a second these rates give 200, 192, 160 and 80 ticks per frame, all without
	// remainder, so the rate comes back exactly.
	for(int fps : { 24, 25, 30, 60 })
	{
		state().ticksPerFrame = TIME_TICKSPERSEC / fps;
		EXPECT_EQ(GetFrameRate(), fps);
	}
	state().reset();
}
