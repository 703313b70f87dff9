// maxsim: runs a 3ds Max plug-in in the stand-in host. Loads the plug-in by its absolute path,
// calls its five library functions in the host's order, and prints what it answered and what
// the host recorded: the classes (name, super class, Class_ID, category), the material browser
// with the current renderer, the plug-in's materials asked for, a plug-in map it made
// (--describe-map), the nodes of a host scene loaded from a fixture, the log, and the plug-in's
// windows the host shows with their lines (its log window). With
// --render it renders the fixture's scene through the plug-in's renderer (Open, Render for each
// frame, Close, as the host's render does), saves the host bitmap and, last, prints how many
// threads the process still has once the plug-in is unloaded. With --export-mesh it calls the
// script function VeltraMax.export_mesh on a node of the scene and prints its answer or the
// script's error. With --render-setup it opens the render setup window on an object of the
// current renderer and prints its tabs and rollups. With --module the host's list of plug-in
// modules holds the modules named (an outside plug-in the plug-in looks for there), loaded
// before the plug-in starts, and the list is printed. Exits 0 when the plug-in started (and the
// render, when asked for, rendered every frame), 1 when it refused to, a render failed or a mesh
// export answered false, 2 when it could not be loaded or the command line is wrong.


#include "exporters/max/fakehost/Camera.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Creation.h"
#include "exporters/max/fakehost/FunctionPublishing.h"
#include "exporters/max/fakehost/MAXException.h"
#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/Modules.h"
#include "exporters/max/fakehost/PluginLibrary.h"
#include "exporters/max/fakehost/RenderSetup.h"
#include "exporters/max/fakehost/Renderers.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/programs/MaxsimInteractive.h"

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

void usage()
{
	std::cerr << "Usage: maxsim [options] <plug-in .so>\n"
		"  --refuse-tabs          the host refuses tab registrations\n"
		"  --program-path PATH    the host program's executable (default: maxsim's own)\n"
		"  --windows-version M.N  the Windows version the host reports\n"
		"  --renderer A,B         make the renderer of that Class_ID (hexadecimal parts) current\n"
		"  --describe-renderer    make an object of the current renderer class and print what it answers\n"
		"  --render-setup         open the render setup window on a new object of the current renderer and print its tabs\n"
		"  --scene FILE.json      load the host scene of a JSON fixture (its plug-in classes made by the plug-in\n"
		"                         once started) and print its nodes\n"
		"  --create-camera        create the plug-in's camera with a drag in a viewport and print its node and state\n"
		"  --material NAME        create the plug-in's material of that class name, open it in the material editor\n"
		"                         and print what it answers (may be given more than once)\n"
		"  --describe-map NAME    create the plug-in's map class NAME and print its block, its export interface and\n"
		"                         its colour at UV (0.5, 0.5); --map-file PATH first sets its file parameter\n"
		"  --render FILE          render the --scene through the plug-in's renderer, looking through the scene's\n"
		"                         first camera, and save the host bitmap (.pfm: floats, else binary .ppm, 8 bits)\n"
		"  --size WxH             the rendered picture's size (default 64x48)\n"
		"  --frames A-B           render frames A to B (default: frame 0 only)\n"
		"  --set ID=VALUE         set renderer parameter ID (an integer, a number or a text, by its type)\n"
		"  --scene-file PATH      the host's open scene file; --documents DIR the user's documents folder\n"
		"  --cancel-after N       the progress callback answers cancel from its N-th report\n"
		"  --interactive          render in an interactive session instead, applying each --edit in turn\n"
		"  --edit EDIT            an edit of the interactive session (repeatable): move:NODE=X,Y,Z, colour:MATERIAL=R,G,B,\n"
		"                         delete:NODE, hide:NODE, show:NODE, view:CAMERA_NODE or time:FRAME\n"
		"  --module PATH          load the module at PATH into the host's list of plug-in modules (repeatable)\n"
		"  --export-mesh NODE=PATH  call the script function VeltraMax.export_mesh on the --scene's node NODE\n"
		"                         (an unknown name passes an undefined node) and print what it answered\n";
}

// A rollout's category and the labels of its parameters' controls, in the order of the
// controls' dialog ids, each once.
std::string rolloutLabels(MaxSDK::IParamMap2& map)
{
	std::string out = "category " + std::to_string(map.GetCategory()) + ", labels:";
	std::vector<std::string> seen;
	for(const auto& [id, control] : map.controls())
		if(!control.label.empty() && std::find(seen.begin(), seen.end(), control.label) == seen.end())
		{
			seen.push_back(control.label);
			out += (seen.size() == 1 ? " \"" : ", \"") + control.label + "\"";
		}
	return seen.empty() ? out + " none" : out;
}

std::string hex(unsigned long v, int width)
{
	char buf[32];
	std::snprintf(buf, sizeof(buf), "0x%0*lX", width, v);
	return buf;
}

// The renderer's answers: its class name, vendor, parameter block and whether the host's frame
// buffer is used with export off and on (parameter 163 of its block).
void describeRenderer(MaxSDK::ClassDesc* cd)
{
	using namespace MaxSDK;
	Renderer* r = cd ? dynamic_cast<Renderer*>(static_cast<ReferenceTarget*>(cd->Create(FALSE))) : nullptr;
	if(!r)
	{
		std::cout << "Renderer: none" << std::endl;
		return;
	}
	MSTR name, vendor;
	r->GetClassName(name);
	r->GetVendorInformation(vendor);
	std::cout << "Renderer: \"" << name.data() << "\", listed as \"" << cd->ClassName() << "\", vendor \"" << vendor.data() << "\"" << std::endl;
	IParamBlock2* pb = r->NumRefs() > 0 ? dynamic_cast<IParamBlock2*>(r->GetReference(0)) : nullptr;
	if(pb)
	{
		std::cout << "  parameters: " << pb->NumParams() << ", version " << pb->GetDesc()->version << std::endl;
		for(int on : { 0, 1 })
		{
			pb->SetValue(163, 0, on);
			std::cout << "  export " << on << ": frame buffer " << (hostUsesFrameBuffer(r) ? "used" : "not used") << std::endl;
		}
	}
	r->DeleteThis();
}

// A new material of the plug-in's class of that name, shown in the material editor: whether it
// answers the export interface, its sub-materials and sub-maps (slot names, on switches), its
// block's parameter count and its editor's rollouts (dialog id and title).
void describeMaterial(const std::vector<MaxSDK::ClassDesc*>& classes, const std::string& name)
{
	using namespace MaxSDK;
	constexpr ULONG EXPORT_INTERFACE_ID = 0x17570AAC;
	ClassDesc* cd = nullptr;
	for(ClassDesc* c : classes)
		if(c && c->SuperClassID() == MATERIAL_CLASS_ID && name == c->ClassName())
			cd = c;
	Mtl* m = cd ? dynamic_cast<Mtl*>(static_cast<ReferenceTarget*>(cd->Create(FALSE))) : nullptr;
	if(!m)
	{
		std::cout << "Material \"" << name << "\": none" << std::endl;
		return;
	}
	MSTR class_name;
	m->GetClassName(class_name);
	IParamBlock2* pb = m->NumRefs() > 0 ? dynamic_cast<IParamBlock2*>(m->GetReference(0)) : nullptr;
	std::cout << "Material \"" << class_name.str() << "\": export interface " << (m->GetInterface(EXPORT_INTERFACE_ID) ? "yes" : "no")
		<< ", sub-materials " << m->NumSubMtls() << ", parameters " << (pb ? pb->NumParams() : 0) << std::endl;
	for(int i = 0; i < m->NumSubTexmaps(); ++i)
		std::cout << "  sub-map " << i << " \"" << m->GetSubTexmapSlotName(i).str() << "\" on " << m->SubTexmapOn(i) << std::endl;
	MaterialEditor editor;
	editor.show(m);
	for(IParamMap2* rollout : materialEditorRollouts())
		std::cout << "  rollout " << rollout->GetDialogID() << " \"" << rollout->GetTitle() << "\"" << std::endl;
	for(IParamMap2* rollout : materialEditorRollouts())
		std::cout << "  rollout " << rollout->GetDialogID() << " " << rolloutLabels(*rollout) << std::endl;
	editor.close();
	m->DeleteThis();
}

// Opens the render setup window on a new object of the current renderer and prints its tabs
// with their rollups (open or closed), and the host's tabs it kept.
void describeRenderSetup(MaxSDK::ClassDesc* cd)
{
	using namespace MaxSDK;
	Renderer* r = cd ? dynamic_cast<Renderer*>(static_cast<ReferenceTarget*>(cd->Create(FALSE))) : nullptr;
	if(!r)
	{
		std::cout << "Render setup: no renderer" << std::endl;
		return;
	}
	{
		std::unique_ptr<RenderSetupWindow> window(openRenderSetup(r));
		std::cout << "Render setup: " << window->dialog->pages.size() << " tabs, parameter dialog " << (window->paramDlg ? "made" : "none") << std::endl;
		for(ITabPage* page : window->dialog->pages)
		{
			std::cout << "  " << page->text << ":";
			if(IRollupWindow* rollups = window->params.GetTabIRollup(page->id))
				for(const RollupPanel& panel : rollups->panels)
					std::cout << " \"" << panel.title << "\" " << (panel.open ? "open" : "closed") << (&panel == &rollups->panels.back() ? "" : ",");
			std::cout << std::endl;
		}
		for(ITabPage* page : window->dialog->pages)
			if(IRollupWindow* rollups = window->params.GetTabIRollup(page->id))
				for(const RollupPanel& panel : rollups->panels)
					if(panel.map)
						std::cout << "  \"" << panel.title << "\" " << rolloutLabels(*panel.map) << std::endl;
	}
	r->DeleteThis();
}

// Creates an object of the first camera class of the plug-in by a drag from (0, 0) to (30, -40)
// in a top viewport, and prints its node, its target and its camera state.
// A new map of the plug-in's class of that name: its references and sub-anim, its block's
// parameters (internal name and type), whether it answers the exporter's map interface, and
// the colour it evaluates at UV (0.5, 0.5) of channel 1 after its update, with file (when
// given) in its first file name parameter.
void describeMap(const std::vector<MaxSDK::ClassDesc*>& classes, const std::string& name, const std::string& file)
{
	using namespace MaxSDK;
	ClassDesc* cd = nullptr;
	for(ClassDesc* c : classes)
		if(c && c->SuperClassID() == TEXMAP_CLASS_ID && name == c->ClassName())
			cd = c;
	Texmap* map = cd ? dynamic_cast<Texmap*>(static_cast<ReferenceTarget*>(cd->Create(FALSE))) : nullptr;
	if(!map)
	{
		std::cout << "Map \"" << name << "\": none" << std::endl;
		return;
	}
	IParamBlock2* pb = map->NumRefs() > 0 ? dynamic_cast<IParamBlock2*>(map->GetReference(0)) : nullptr;
	std::cout << "Map \"" << name << "\": " << map->NumRefs() << " reference(s), export interface "
			  << (map->GetInterface((ULONG)0x73EC095C) ? "yes" : "no") << std::endl;
	if(pb)
	{
		std::cout << "  block \"" << pb->GetDesc()->int_name.str() << "\" version " << pb->GetDesc()->version << ":";
		bool set = file.empty();
		for(const ParamDef& def : pb->GetDesc()->params)
		{
			std::cout << " " << def.int_name.str() << "/" << def.type;
			if(!set && baseType(def.type) == TYPE_FILENAME)
				set = pb->SetValue(def.id, 0, file.c_str()) != FALSE;
		}
		std::cout << std::endl;
	}
	Interval valid = FOREVER;
	map->Update(0, valid);
	ShadeContext sc;
	sc.uvw[1] = Point3(0.5f, 0.5f, 0.f);
	const AColor c = map->EvalColor(sc);
	char text[128];
	std::snprintf(text, sizeof(text), "  colour %.4f %.4f %.4f %.4f", c.r, c.g, c.b, c.a);
	std::cout << text << std::endl;
	map->DeleteThis();
}

void createCamera(const std::vector<MaxSDK::ClassDesc*>& classes)
{
	using namespace MaxSDK;
	ClassDesc* cd = nullptr;
	for(ClassDesc* c : classes)
		if(c && c->SuperClassID() == CAMERA_CLASS_ID)
			cd = c;
	ViewExp vpt;
	INode* node = runMouseCreation(cd, vpt, { { MOUSE_POINT, IPoint2(0, 0) }, { MOUSE_MOVE, IPoint2(30, -40) }, { MOUSE_POINT, IPoint2(30, -40) } });
	CameraObject* camera = node ? dynamic_cast<CameraObject*>(node->GetObjectRef()) : nullptr;
	if(!camera)
	{
		std::cout << "Camera: none" << std::endl;
		if(node)
			GetCOREInterface()->DeleteNode(node);
		return;
	}
	INode* target = node->GetTarget();
	std::cout << "Camera: \"" << node->GetName() << "\", target \"" << (target ? target->GetName() : "") << "\"" << std::endl;
	camera->UpdateTargDistance(0, node);
	CameraState cs;
	Interval valid = FOREVER;
	camera->EvalCameraState(0, valid, &cs);
	char line[128];
	std::snprintf(line, sizeof(line), "  fov %.4f, target distance %.2f, ortho %d", cs.fov, cs.tdist, (int)cs.isOrtho);
	std::cout << line << std::endl;
	// Gone before the plug-in that made the object is unloaded.
	if(target)
		GetCOREInterface()->DeleteNode(target);
	GetCOREInterface()->DeleteNode(node);
}

// The plug-in's first renderer class.
MaxSDK::ClassDesc* pluginRenderer(const std::vector<MaxSDK::ClassDesc*>& classes)
{
	for(MaxSDK::ClassDesc* c : classes)
		if(c && c->SuperClassID() == MaxSDK::RENDERER_CLASS_ID)
			return c;
	return nullptr;
}

// The first node below root whose object is a camera, depth-first.
MaxSDK::INode* firstCamera(MaxSDK::INode* root)
{
	using namespace MaxSDK;
	for(int i = 0; i < root->NumberOfChildren(); ++i)
	{
		INode* child = root->GetChildNode(i);
		if(child->GetObjectRef() && child->GetObjectRef()->SuperClassID() == CAMERA_CLASS_ID)
			return child;
		if(INode* below = firstCamera(child))
			return below;
	}
	return nullptr;
}

// Sets parameter id from a text as the parameter's type reads it; false for an unknown id or
// a text that does not fit the type.
bool setParameter(MaxSDK::IParamBlock2& pb, const std::string& assignment)
{
	using namespace MaxSDK;
	const size_t eq = assignment.find('=');
	if(eq == std::string::npos || eq == 0)
		return false;
	char* end = nullptr;
	const long id = std::strtol(assignment.c_str(), &end, 10);
	if(end != assignment.c_str() + eq)
		return false;
	const std::string value = assignment.substr(eq + 1);
	const int type = pb.GetParameterType((ParamID)id);
	switch(type)
	{
	case TYPE_INT: case TYPE_BOOL: case TYPE_TIMEVALUE:
	{
		const long v = std::strtol(value.c_str(), &end, 10);
		return !value.empty() && *end == 0 && pb.SetValue((ParamID)id, 0, (int)v);
	}
	case TYPE_FLOAT: case TYPE_ANGLE: case TYPE_PCNT_FRAC: case TYPE_WORLD:
	{
		const double v = std::strtod(value.c_str(), &end);
		return !value.empty() && *end == 0 && pb.SetValue((ParamID)id, 0, (float)v);
	}
	case TYPE_STRING: case TYPE_FILENAME:
		return pb.SetValue((ParamID)id, 0, value.c_str());
	default:
		return false;
	}
}

// Writes the bitmap: a .pfm file of its float colours, else a binary PPM of each channel clamped
// to [0, 1] times 255, rounded.
bool saveBitmap(const MaxSDK::Bitmap& bm, const std::string& path)
{
	using namespace MaxSDK;
	std::ofstream out(path, std::ios::binary);
	const int w = bm.Width(), h = bm.Height();
	std::vector<BMM_Color_fl> row((size_t)w);
	const bool pfm = path.size() >= 4 && path.compare(path.size() - 4, 4, ".pfm") == 0;
	out << (pfm ? "PF\n" : "P6\n") << w << " " << h << "\n" << (pfm ? "-1.0\n" : "255\n");
	// PFM rows go from the bottom, PPM rows from the top.
	for(int i = 0; i < h && out; ++i)
	{
		bm.GetPixels(0, pfm ? h - 1 - i : i, w, row.data());
		for(const BMM_Color_fl& p : row)
			for(float c : { p.r, p.g, p.b })
			{
				if(pfm)
					out.write(reinterpret_cast<const char*>(&c), sizeof(float));
				else
					out.put((char)(unsigned char)(std::min(1.f, std::max(0.f, c)) * 255.f + 0.5f));
			}
	}
	return (bool)out;
}

struct RenderRequest
{
	std::string output;
	int width = 64, height = 48;
	int firstFrame = 0, lastFrame = 0;
	std::vector<std::string> assignments;
	int cancelAfter = 0;
	bool interactive = false;
	std::vector<std::string> edits;
};

// A renderer of the class with the request's parameters; null (said why) when it cannot be made
// or a parameter cannot be set.
MaxSDK::Renderer* makeRenderer(MaxSDK::ClassDesc* cd, const RenderRequest& request)
{
	using namespace MaxSDK;
	Renderer* r = cd ? dynamic_cast<Renderer*>(static_cast<ReferenceTarget*>(cd->Create(FALSE))) : nullptr;
	if(!r)
	{
		std::cout << "Render: no renderer" << std::endl;
		return nullptr;
	}
	IParamBlock2* pb = r->NumRefs() > 0 ? dynamic_cast<IParamBlock2*>(r->GetReference(0)) : nullptr;
	for(const std::string& a : request.assignments)
		if(!pb || !setParameter(*pb, a))
		{
			std::cerr << "maxsim: cannot set renderer parameter " << a << "\n";
			r->DeleteThis();
			return nullptr;
		}
	return r;
}

// Saves a rendered bitmap and says so; false (said why) when it cannot be written.
bool saveRendered(const MaxSDK::Bitmap& bm, const std::string& output)
{
	if(!saveBitmap(bm, output))
	{
		std::cerr << "maxsim: cannot write " << output << "\n";
		return false;
	}
	std::cout << "  saved " << output << std::endl;
	return true;
}

// The interactive session over the scene's camera; the last picture is saved.
bool renderInteractive(MaxSDK::Renderer& r, MaxSDK::HostScene& scene, const RenderRequest& request)
{
	using namespace MaxSDK;
	Bitmap bm(request.width, request.height);
	const bool ok = runInteractiveSession(r, scene, firstCamera(&scene.root), bm, request.edits);
	r.DeleteThis();
	return ok && saveRendered(bm, request.output);
}

// Open, Render per frame into one bitmap, Close; the bitmap is saved after the last frame.
// False when the renderer could not be made or opened, a parameter could not be set, or a frame
// failed.
bool renderScene(MaxSDK::ClassDesc* cd, MaxSDK::HostScene& scene, const RenderRequest& request)
{
	using namespace MaxSDK;
	Renderer* r = makeRenderer(cd, request);
	if(!r)
		return false;
	if(request.interactive)
		return renderInteractive(*r, scene, request);
	state().renderTimeType = request.lastFrame > request.firstFrame ? REND_TIMERANGE : REND_TIMESINGLE;
	RecordingProgress progress;
	progress.cancelAt = request.cancelAfter;
	RendParams rp;
	rp.width = request.width;
	rp.height = request.height;
	rp.firstFrame = request.firstFrame * GetTicksPerFrame();
	INode* camera = firstCamera(&scene.root);
	ViewParams view;
	bool ok = r->Open(&scene.root, camera, camera ? nullptr : &view, rp, nullptr, nullptr, 0, &progress) != 0;
	std::cout << "Render: " << (camera ? "camera \"" + std::string(camera->GetName()) + "\"" : std::string("no camera, the default view")) << ", "
		<< request.width << "x" << request.height << (ok ? "" : ", Open failed") << std::endl;
	Bitmap bm(request.width, request.height);
	for(int f = request.firstFrame; ok && f <= request.lastFrame; ++f)
	{
		FrameRendParams frp;
		const bool rendered = r->Render(f * GetTicksPerFrame(), &bm, frp, nullptr, &progress) != 0;
		std::cout << "  frame " << f << ": " << (rendered ? "rendered" : "failed") << std::endl;
		ok = ok && rendered;
	}
	r->Close(nullptr, &progress);
	r->DeleteThis();
	return ok && saveRendered(bm, request.output);
}

// The plug-in's windows on screen beside the host's main window (shown, of a class of its own)
// with the lines of their list boxes, as a user reads them there: a log window's warnings are
// what tells why an object is missing from the picture.
void describeShownWindows()
{
	using namespace MaxSDK;
	const WindowModel& model = windows();
	for(const std::unique_ptr<WindowRecord>& w : model.windows)
	{
		if(!w->proc || !w->visible || !w->parent || w->parent != model.mainWindow)
			continue;
		std::vector<std::string> lines;
		for(const std::unique_ptr<WindowRecord>& child : model.windows)
			if(child->parent == w.get() && child->className == "LISTBOX")
				lines.insert(lines.end(), child->lines.begin(), child->lines.end());
		std::cout << "Window \"" << w->title << "\": " << lines.size() << " line" << (lines.size() == 1 ? "" : "s") << std::endl;
		for(const std::string& line : lines)
			std::cout << "  " << line << std::endl;
	}
}

} // namespace

// The script call VeltraMax.export_mesh(node, path): true when it answered true.
bool exportMesh(MaxSDK::HostScene* scene, const std::string& request)
{
	using namespace MaxSDK;
	const size_t eq = request.find('=');
	const std::string name = request.substr(0, eq), path = eq == std::string::npos ? std::string() : request.substr(eq + 1);
	FPParams params;
	params.params.append(FPValue::node(scene ? scene->find(name) : nullptr));
	params.params.append(FPValue::string(path));
	FPValue result;
	try
	{
		const FPStatus status = callScriptFunction("VeltraMax", "export_mesh", params, result);
		std::cout << "export_mesh: status " << status << ", " << (result.b ? "true" : "false") << std::endl;
		return status == FPS_OK && result.b;
	}
	catch(const MAXException& e)
	{
		std::cout << "export_mesh: script error: " << e.message.data() << std::endl;
		return false;
	}
}

int main(int argc, char** argv)
{
	using namespace MaxSDK;
	HostState& host = state();
	std::string plugin_path;
	std::string renderer;
	bool describe_renderer = false;
	bool render_setup = false;
	std::string scene_path;
	bool create_camera = false;
	std::string map_name, map_file;
	std::vector<std::string> materials;
	std::vector<std::string> mesh_exports;
	std::vector<std::string> modules;
	RenderRequest render;
	for(int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		const bool has_value = arg == "--program-path" || arg == "--windows-version" || arg == "--renderer" || arg == "--scene" ||
			arg == "--render" || arg == "--size" || arg == "--frames" || arg == "--set" || arg == "--scene-file" || arg == "--documents" ||
			arg == "--cancel-after" || arg == "--material" || arg == "--module" || arg == "--describe-map" || arg == "--map-file" ||
			arg == "--export-mesh" || arg == "--edit";
		if(has_value && i + 1 >= argc)
		{
			std::cerr << "maxsim: " << arg << " needs a value\n";
			return 2;
		}
		if(arg == "--describe-renderer")
			describe_renderer = true;
		else if(arg == "--render-setup")
			render_setup = true;
		else if(arg == "--create-camera")
			create_camera = true;
		else if(arg == "--describe-map")
			map_name = argv[++i];
		else if(arg == "--map-file")
			map_file = argv[++i];
		else if(arg == "--material")
			materials.push_back(argv[++i]);
		else if(arg == "--refuse-tabs")
			host.refuseTabs = true;
		else if(arg == "--program-path")
			host.programPath = argv[++i];
		else if(arg == "--windows-version")
		{
			int major = 0, minor = 0;
			if(std::sscanf(argv[++i], "%d.%d", &major, &minor) != 2)
			{
				std::cerr << "maxsim: --windows-version needs MAJOR.MINOR\n";
				return 2;
			}
			host.windowsVersion = std::make_pair(major, minor);
		}
		else if(arg == "--renderer")
			renderer = argv[++i];
		else if(arg == "--scene")
			scene_path = argv[++i];
		else if(arg == "--render")
			render.output = argv[++i];
		else if(arg == "--size")
		{
			if(std::sscanf(argv[++i], "%dx%d", &render.width, &render.height) != 2 || render.width < 1 || render.height < 1)
			{
				std::cerr << "maxsim: --size needs WIDTHxHEIGHT\n";
				return 2;
			}
		}
		else if(arg == "--frames")
		{
			if(std::sscanf(argv[++i], "%d-%d", &render.firstFrame, &render.lastFrame) != 2 || render.lastFrame < render.firstFrame)
			{
				std::cerr << "maxsim: --frames needs FIRST-LAST\n";
				return 2;
			}
		}
		else if(arg == "--set")
			render.assignments.push_back(argv[++i]);
		else if(arg == "--scene-file")
			host.sceneFilePath = argv[++i];
		else if(arg == "--documents")
			host.documentsFolder = argv[++i];
		else if(arg == "--interactive")
			render.interactive = true;
		else if(arg == "--edit")
			render.edits.push_back(argv[++i]);
		else if(arg == "--cancel-after")
			render.cancelAfter = std::atoi(argv[++i]);
		else if(arg == "--module")
			modules.push_back(argv[++i]);
		else if(arg == "--export-mesh")
			mesh_exports.push_back(argv[++i]);
		else if(!arg.empty() && arg[0] == '-')
		{
			usage();
			return 2;
		}
		else if(plugin_path.empty())
			plugin_path = arg;
		else
		{
			usage();
			return 2;
		}
	}
	if(plugin_path.empty() || (!render.output.empty() && scene_path.empty()) || (render.interactive && render.output.empty()) ||
		(!render.edits.empty() && !render.interactive))
	{
		usage();
		return 2;
	}
	if(std::string bad; !checkInteractiveEdits(render.edits, bad))
	{
		std::cerr << "maxsim: bad edit " << bad << "\n";
		return 2;
	}

	// Modules and the plug-in by the paths named on the command line, made absolute; the host
	// never searches for a module.
	std::error_code ec;
	for(const std::string& m : modules)
	{
		const std::string path = std::filesystem::absolute(m, ec).lexically_normal().string();
		if(!hostModules().load(path))
		{
			const char* reason = ::dlerror();
			std::cerr << "maxsim: cannot load module: " << (reason ? reason : path.c_str()) << "\n";
			return 2;
		}
	}
	const std::string absolute = std::filesystem::absolute(plugin_path, ec).lexically_normal().string();
	std::string error;
	std::unique_ptr<PluginLibrary> plugin = PluginLibrary::load(absolute, error);
	if(!plugin)
	{
		std::cerr << "maxsim: cannot load plug-in: " << error << "\n";
		return 2;
	}

	const bool started = plugin->start();
	// The host scene is opened once the plug-ins have started, as a host opens its scene file:
	// its plug-in materials, maps and objects are made by the plug-in's classes.
	std::unique_ptr<HostScene> scene;
	if(!scene_path.empty())
	{
		try
		{
			scene = loadHostScene(scene_path, started ? plugin->classes : std::vector<ClassDesc*>());
		}
		catch(const std::runtime_error& e)
		{
			std::cerr << "maxsim: " << e.what() << "\n";
			return 2;
		}
		host.masterScale = scene->masterScale;
		// The scene's environment: the host's background colour.
		host.background = scene->background;
	}
	std::cout << "LibVersion: " << hex(plugin->version, 8) << std::endl;
	std::cout << "LibDescription: " << plugin->description << std::endl;
	std::cout << "LibInitialize: " << (plugin->initialised ? "true" : "false") << std::endl;
	if(started)
	{
		std::cout << "LibNumberClasses: " << plugin->numberOfClasses << std::endl;
		for(size_t i = 0; i < plugin->classes.size(); ++i)
		{
			ClassDesc* cd = plugin->classes[i];
			std::cout << "  " << i << ": ";
			if(!cd)
			{
				std::cout << "null" << std::endl;
				continue;
			}
			std::cout << "\"" << cd->ClassName() << "\", super class " << hex(cd->SuperClassID(), 0) << ", Class_ID (" << hex(cd->ClassID().PartA(), 8)
				<< ", " << hex(cd->ClassID().PartB(), 8) << "), category \"" << cd->Category() << "\"" << std::endl;
		}
		std::cout << "  " << plugin->numberOfClasses << ": " << (plugin->pastTheEnd ? "a class" : "null") << std::endl;

		if(!renderer.empty())
		{
			unsigned long a = 0, b = 0;
			if(std::sscanf(renderer.c_str(), "%lx,%lx", &a, &b) != 2 || !GetCOREInterface()->SetCurrentRendererClass(Class_ID((ULONG)a, (ULONG)b)))
			{
				std::cerr << "maxsim: no renderer " << renderer << "\n";
				return 2;
			}
		}
		const std::vector<ClassDesc*> browser = materialBrowserClasses();
		std::cout << "Material browser with \"" << GetCOREInterface()->GetCurrentRendererClass()->ClassName() << "\": " << browser.size() << std::endl;
		for(ClassDesc* cd : browser)
			std::cout << "  " << cd->ClassName() << std::endl;
		if(describe_renderer)
			describeRenderer(GetCOREInterface()->GetCurrentRendererClass());
		if(render_setup)
			describeRenderSetup(GetCOREInterface()->GetCurrentRendererClass());
		if(create_camera)
			createCamera(plugin->classes);
		for(const std::string& name : materials)
			describeMaterial(plugin->classes, name);
		if(!map_name.empty())
			describeMap(plugin->classes, map_name, map_file);
	}
	bool exported = true;
	for(const std::string& request : mesh_exports)
		exported = started && exportMesh(scene.get(), request) && exported;
	bool rendered = true;
	if(started && scene && !render.output.empty())
		rendered = renderScene(pluginRenderer(plugin->classes), *scene, render);
	if(scene)
	{
		std::cout << "Scene: " << scene_path << std::endl;
		scene->describe(std::cout);
	}
	if(!modules.empty())
	{
		DllDir& list = GetCOREInterface()->GetDllDir();
		std::cout << "Modules: " << list.Count() << std::endl;
		for(int i = 0; i < list.Count(); ++i)
			std::cout << "  " << list[i].GetFileName() << std::endl;
	}
	std::cout << "Tabs: " << host.tabs.size() << std::endl;
	std::cout << "Log: " << host.log.size() << std::endl;
	for(const LogRecord& r : host.log)
		std::cout << "  " << r.describe() << std::endl;
	describeShownWindows();
	// The scene's nodes go before the plug-in whose objects they may hold.
	scene.reset();
	plugin.reset();
	hostModules().clear();
	// After a render, what the plug-in left running in the host once unloaded: threads there
	// would run code that is gone.
	if(!render.output.empty())
	{
		std::error_code ec_threads;
		size_t threads = 0;
		for(auto it = std::filesystem::directory_iterator("/proc/self/task", ec_threads); !ec_threads && it != std::filesystem::directory_iterator(); ++it)
			++threads;
		std::cout << "Threads after unload: " << threads << std::endl;
	}
	return started && rendered && exported ? 0 : 1;
}
