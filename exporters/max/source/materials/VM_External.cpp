/*
 * Keeps a material file as a parameter block asset, loads that file into the scene root on export
 * and hands back its last node as the material. One descriptor serves all instances, so the
 * rollout's procedure and the dialog's start file are shared between them. Setting the file
 * reaches paramChanged, which refreshes an open rollout. The nodes of a build stay in the loaded
 * list, which the next build uses to remove them and isEmitter reads, so the emission answer
 * follows the last build, not the file currently set.
 */
#include "exporters/max/source/materials/VM_External.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"
#include "exporters/max/source/plugin/VM_Strings.h"

#include "exporters/max/fakehost/Core.h"

#include "sdk_client/MaterialSerialisationDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeMaterial.h"

#include "core/Exception.h"
#include "core/Mutex.h"

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

constexpr int EXTERNAL_CLASS_INDEX = 7;
constexpr int EXTERNAL_DIALOG = 147;
constexpr int STRING_PARAMETERS = 4285;
constexpr int STRING_FILE_TYPES = 4196;

ParamBlockDesc2* makeExternalDesc()
{
	// The null procedure is a placeholder that CreateParamDlg fills per material. Only the file
	// button is bound to the parameter; the edit box is filled by the dialog procedure. The first
	// p_end closes the filename parameter, the second the block.
	return new ParamBlockDesc2(0, "Parameters", 0, nullptr, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0,
		EXTERNAL_DIALOG, STRING_PARAMETERS, 0, 0, (ParamMap2UserDlgProc*)nullptr,
		external_filename, "filename", TYPE_FILENAME, 0, 0, p_ui, TYPE_FILEOPENBUTTON, EXTERNAL_FILE_BUTTON,
			p_file_types, GetString(STRING_FILE_TYPES), p_assetTypeID, (int)EXTERNAL_ASSET_TYPE, p_end,
		p_end);
}

// Kinds of SDK material whose own emission counts; composites (blend, sum), portals, the sky
// and the others do not.
bool emissionCounts(int kind)
{
	switch(kind)
	{
	case Veltra::Material::MaterialType_Diffuse:
	case Veltra::Material::MaterialType_DiffuseTransmitter:
	case Veltra::Material::MaterialType_Phong:
	case Veltra::Material::MaterialType_Specular:
	case Veltra::Material::MaterialType_GlossyTransparent:
	case Veltra::Material::MaterialType_Coating:
	case Veltra::Material::MaterialType_DoubleSidedThin:
		return true;
	// A kind not listed counts as dark even when it carries an emission, as the Oren-Nayar case in
	// the tests does.
	default:
		return false;
	}
}

} // namespace

ParamBlockDesc2* externalParamBlockDesc()
{
	// Built on the first call and then reused, so changes to its rollouts or start file are seen
	// by every external material.
	static ParamBlockDesc2* const desc = joinClassDescriptor(makeExternalDesc(), EXTERNAL_CLASS_INDEX);
	return desc;
}

void* VM_External_ClassDesc::Create(BOOL loading)
{
	// The cast fixes which base address goes into the void pointer; a receiver has to cast back to
	// that same type.
	return static_cast<ReferenceTarget*>(new VM_External(loading != FALSE));
}

VM_External::VM_External(bool loading) : VM_MtlBase(EXTERNAL_CLASS_INDEX, externalParamBlockDesc(), loading) {}

VM_External::~VM_External()
{
	loaded.clear();
}

AssetManagement::AssetUser VM_External::getFileAsset()
{
	return pblock ? pblock->GetAssetUser(external_filename, 0) : AssetManagement::AssetUser();
}

bool VM_External::setFileAsset(const AssetManagement::AssetUser& asset)
{
	return pblock && pblock->SetValue(external_filename, 0, asset) != FALSE;
}

void VM_External::EnumAuxFiles(AssetEnumCallback& callback, DWORD flags)
{
	// The flag is only tested here, not set.
	if((flags & FILE_ENUM_CHECK_AWORK1) && TestAFlag(A_WORK1))
		return;
	const AssetManagement::AssetUser asset = getFileAsset();
	if(!asset.IsEmpty())
	{
		IEnumAuxAssetsCallback* declaring = (flags & FILE_ENUM_ACCESSOR_INTERFACE) ? dynamic_cast<IEnumAuxAssetsCallback*>(&callback) : nullptr;
		if(declaring)
		{
			// The accessor lives on the stack, so a callback must not keep a reference to it after
			// DeclareAsset returns.
			VM_External_Filename_Accessor accessor(this);
			declaring->DeclareAsset(accessor);
		}
		else
			IPathConfigMgr::GetPathConfigMgr()->RecordInputAsset(asset, callback, flags);
	}
	VM_MtlBase::EnumAuxFiles(callback, flags);
}

void VM_External::paramChanged(ParamID id)
{
	if(id != external_filename || !pblock)
		return;
	// The next file dialog opens on the file chosen now, and an open rollout shows it.
	const MCHAR* file = pblock->GetStr(external_filename, 0);
	pblock->GetDesc()->SetInitFile(external_filename, file);
	// The shared procedure may be absent or show another material, so the edit box is refreshed
	// only when it shows this one.
	if(RolloutDef* rollout = pblock->GetDesc()->rollouts.empty() ? nullptr : &pblock->GetDesc()->rollouts[0])
		if(auto* proc = dynamic_cast<VM_External_DialogProc*>(rollout->proc); proc && proc->GetThing() == this)
			proc->Update(0);
}

ParamDlg* VM_External::CreateParamDlg(HWND editor, IMtlParams* params)
{
	// The procedure goes in first, so that the rollout the descriptor makes now is made with it.
	ParamBlockDesc2* desc = externalParamBlockDesc();
	if(!desc->rollouts.empty())
		desc->rollouts[0].proc = new VM_External_DialogProc(this);
	return VM_MtlBase::CreateParamDlg(editor, params);
}

bool VM_External::buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene)
{
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	if(root.isNull() || !pblock)
		return false;
	// Held until the function returns, so removing the old nodes, loading the new ones and
	// choosing the result form one step for other threads that take this lock.
	Lock lock(root->mutex);

	// The nodes the previous export put into the root.
	for(const Veltra::SceneNodeRef& n : loaded)
		if(n.nonNull())
			root->removeNode(n.getPointer());
	// Cleared before the file checks: if three nodes were loaded and the file is then deleted, the
	// next build leaves the list empty and isEmitter answers false.
	loaded.clear();

	const AssetManagement::AssetUser asset = getFileAsset();
	MSTR path;
	const char* const outcome = "it renders as the invalid material (magenta) instead";
	if(asset.IsEmpty() || asset.GetFileName().ToUTF8().empty())
	{
		scene.warnFileUse("Veltra External", this, "no material file is set", outcome);
		node = scene.getInvalidMaterial();
		return true;
	}
	// The existence test uses the resolved path, while the warning names the stored file name,
	// since path may be unset when resolving fails.
	if(!asset.GetFullFilePath(path) || !DoesFileExist(path.data(), false))
	{
		scene.warnFileUse("Veltra External", this, "the file '" + asset.GetFileName().ToUTF8() + "' cannot be found", outcome);
		node = scene.getInvalidMaterial();
		return true;
	}

	Veltra::Handle<Veltra::MaterialSerialisationDLLAPI> serialisation;
	try
	{
		Reference<Veltra::VeltraContext> context = scene.getContext();
		Veltra::InterfaceBase* ob = nullptr;
		// The checks run left to right, so the function pointer is tested before it is called.
		// Throwing here sends a failed creation through the same handler as a failed load.
		if(context.isNull() || !context->createInstanceFunc || context->createInstanceFunc(Veltra::String("MaterialSerialisationDLLAPI"), &ob) != 0 ||
			!ob)
			throw Veltra::Exception("Failed to create Instance of 'MaterialSerialisationDLLAPI'");
		serialisation = Veltra::Handle<Veltra::MaterialSerialisationDLLAPI>(static_cast<Veltra::MaterialSerialisationDLLAPI*>(ob));
		serialisation->loadMaterialIntoScene(Veltra::String(path.ToUTF8().c_str()), root, loaded);
	}
	catch(const Veltra::Exception& e)
	{
		VM_LogWindow::print("WARNING: Failed to load external material '%s': %s", path.ToUTF8().c_str(), e.what().c_str());
		return false;
	}
	catch(...)
	{
		VM_LogWindow::print("WARNING: Failed to load external material '%s'", path.ToUTF8().c_str());
		return false;
	}

	// Order decides: for red, lamp, mix the result is mix. The node type check is what makes the
	// static_cast valid.
	if(!loaded.empty() && loaded.back().nonNull() && loaded.back()->getNodeType() == Veltra::SceneNodeType_Material)
		node = Veltra::SceneNodeMaterialRef(static_cast<Veltra::SceneNodeMaterial*>(loaded.back().getPointer()));
	else
	{
		scene.warnFileUse("Veltra External", this, "the file '" + path.ToUTF8() + "' holds no material", outcome);
		node = scene.getInvalidMaterial();
	}
	return true;
}

bool VM_External::isEmitter()
{
	for(const Veltra::SceneNodeRef& n : loaded)
	{
		if(n.isNull() || n->getNodeType() != Veltra::SceneNodeType_Material)
			continue;
		const Veltra::MaterialRef& m = static_cast<Veltra::SceneNodeMaterial&>(*n).material;
		// Presence is tested, not strength, and either slot is enough. With red, lamp, mix loaded,
		// red has no emission, lamp returns true and mix is never reached.
		if(m.nonNull() && emissionCounts(m->getType()) && (m->emission.nonNull() || m->base_emission.nonNull()))
			return true;
	}
	return false;
}

LRESULT VM_External_DialogProc::DlgProc(TimeValue t, IParamMap2* m, HWND, UINT msg, WPARAM, LPARAM)
{
	if(msg == WM_INITDIALOG)
	{
		// Stored before Update, which does nothing while map is null.
		map = m;
		Update(t);
	}
	return FALSE;
}

void VM_External_DialogProc::SetThing(ReferenceTarget* m)
{
	// Another type of object gives null here, and Update then leaves the box alone.
	material = dynamic_cast<VM_External*>(m);
}

void VM_External_DialogProc::Update(TimeValue)
{
	if(!map || !material)
		return;
	UIControl& box = map->addControl(EXTERNAL_EDIT_BOX, TYPE_EDITBOX);
	box.enabled = false;
	box.text = material->getFileAsset().GetFileName().ToUTF8();
}

void VM_External_DialogProc::DeleteThis()
{
	// The declaration no longer hands out a procedure that is gone.
	ParamBlockDesc2* desc = externalParamBlockDesc();
	if(!desc->rollouts.empty() && desc->rollouts[0].proc == this)
		desc->rollouts[0].proc = nullptr;
	// Requires an object made with new, as CreateParamDlg does; no member may be touched
	// afterwards.
	delete this;
}

} // namespace VeltraMax
