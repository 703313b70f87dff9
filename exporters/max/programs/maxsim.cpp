// maxsim: runs a 3ds Max plug-in in the stand-in host. Loads the plug-in by its absolute path,
// calls its five library functions in the host's order, and prints what it answered and what
// the host recorded: the classes (name, super class, Class_ID, category), the material browser
// with the current renderer, the nodes of a host scene loaded from a fixture, and the log. Exits 0 when the plug-in started, 1 when it refused
// to, 2 when it could not be loaded or the command line is wrong.

#include "exporters/max/fakehost/Camera.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Creation.h"
#include "exporters/max/fakehost/PluginLibrary.h"
#include "exporters/max/fakehost/Renderers.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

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
		"  --scene FILE.json      load the host scene of a JSON fixture and print its nodes\n"
		"  --create-camera        create the plug-in's camera with a drag in a viewport and print its node and state\n";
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

// Creates an object of the first camera class of the plug-in by a drag from (0, 0) to (30, -40)
// in a top viewport, and prints its node, its target and its camera state.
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

} // namespace

int main(int argc, char** argv)
{
	using namespace MaxSDK;
	HostState& host = state();
	std::string plugin_path;
	std::string renderer;
	bool describe_renderer = false;
	std::string scene_path;
	bool create_camera = false;
	for(int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		const bool has_value = arg == "--program-path" || arg == "--windows-version" || arg == "--renderer" || arg == "--scene";
		if(has_value && i + 1 >= argc)
		{
			std::cerr << "maxsim: " << arg << " needs a value\n";
			return 2;
		}
		if(arg == "--describe-renderer")
			describe_renderer = true;
		else if(arg == "--create-camera")
			create_camera = true;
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
	if(plugin_path.empty())
	{
		usage();
		return 2;
	}

	// The host scene is loaded before the plug-in starts, as a host opens its scene file.
	std::unique_ptr<HostScene> scene;
	if(!scene_path.empty())
	{
		try
		{
			scene = loadHostScene(scene_path);
		}
		catch(const std::runtime_error& e)
		{
			std::cerr << "maxsim: " << e.what() << "\n";
			return 2;
		}
		host.masterScale = scene->masterScale;
	}

	// The path named on the command line, made absolute; the host never searches for a plug-in.
	std::error_code ec;
	const std::string absolute = std::filesystem::absolute(plugin_path, ec).lexically_normal().string();
	std::string error;
	std::unique_ptr<PluginLibrary> plugin = PluginLibrary::load(absolute, error);
	if(!plugin)
	{
		std::cerr << "maxsim: cannot load plug-in: " << error << "\n";
		return 2;
	}

	const bool started = plugin->start();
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
		if(create_camera)
			createCamera(plugin->classes);
	}
	if(scene)
	{
		std::cout << "Scene: " << scene_path << std::endl;
		scene->describe(std::cout);
	}
	std::cout << "Tabs: " << host.tabs.size() << std::endl;
	std::cout << "Log: " << host.log.size() << std::endl;
	for(const LogRecord& r : host.log)
		std::cout << "  " << r.describe() << std::endl;
	plugin.reset();
	return started ? 0 : 1;
}
