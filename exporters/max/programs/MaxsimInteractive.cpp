#include "exporters/max/programs/MaxsimInteractive.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/EventLoop.h"
#include "exporters/max/fakehost/InteractiveSession.h"
#include "exporters/max/fakehost/SceneEvents.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace MaxSDK
{

namespace
{

// Copies of the picture after an edit before the next one, and how long they may take.
constexpr int COPIES_PER_STEP = 3;
constexpr double STEP_LIMIT_SECONDS = 120.0;

// An edit: "<kind>:<name>[=<value>]".
struct Edit
{
	std::string kind, name, value;
};

bool parseEdit(const std::string& text, Edit& e)
{
	const size_t colon = text.find(':');
	if(colon == std::string::npos || colon == 0)
		return false;
	e.kind = text.substr(0, colon);
	const std::string rest = text.substr(colon + 1);
	const size_t eq = rest.find('=');
	e.name = rest.substr(0, eq);
	e.value = eq == std::string::npos ? std::string() : rest.substr(eq + 1);
	float a, b, c;
	char tail;
	const bool three = std::sscanf(e.value.c_str(), "%f,%f,%f%c", &a, &b, &c, &tail) == 3;
	if(e.kind == "move" || e.kind == "colour")
		return !e.name.empty() && three;
	if(e.kind == "delete" || e.kind == "hide" || e.kind == "show" || e.kind == "view")
		return !e.name.empty() && eq == std::string::npos;
	if(e.kind == "time")
	{
		int frame;
		return eq == std::string::npos && std::sscanf(e.name.c_str(), "%d%c", &frame, &tail) == 1;
	}
	return false;
}

void nodesWithMaterial(INode* node, Mtl* material, std::vector<INode*>& out)
{
	if(node->GetMtl() == material)
		out.push_back(node);
	for(int i = 0; i < node->NumberOfChildren(); ++i)
		nodesWithMaterial(node->GetChildNode(i), material, out);
}

// Applies the edit as the host's user would; false when it names nothing in the scene.
bool apply(const Edit& e, HostScene& scene, ViewExp& viewport)
{
	float x = 0, y = 0, z = 0;
	std::sscanf(e.value.c_str(), "%f,%f,%f", &x, &y, &z);
	if(e.kind == "time")
	{
		GetCOREInterface()->SetTime(std::atoi(e.name.c_str()) * GetTicksPerFrame());
		return true;
	}
	if(e.kind == "colour")
	{
		Mtl* material = scene.material(e.name);
		if(!material)
			return false;
		material->diffuse = Color(x, y, z);
		std::vector<INode*> users;
		nodesWithMaterial(&scene.root, material, users);
		for(INode* n : users)
			materialEdited(n);
		return true;
	}
	INode* node = scene.find(e.name);
	if(!node)
		return false;
	if(e.kind == "move")
		moveNode(node, translationMatrix(x, y, z));
	else if(e.kind == "delete")
		deleteNode(node);
	else if(e.kind == "hide" || e.kind == "show")
		hideNode(node, e.kind == "hide");
	else if(e.kind == "view")
		viewport.setViewCamera(node, GetCOREInterface()->GetTime());
	return true;
}

} // namespace

bool checkInteractiveEdits(const std::vector<std::string>& edits, std::string& bad)
{
	Edit e;
	for(const std::string& text : edits)
		if(!parseEdit(text, e))
		{
			bad = text;
			return false;
		}
	return true;
}

bool runInteractiveSession(Renderer& renderer, HostScene& scene, INode* camera, Bitmap& bitmap, const std::vector<std::string>& edits)
{
	IInteractiveRender* ir = static_cast<IInteractiveRender*>(renderer.GetInterface(I_RENDER_ID));
	std::cout << "Interactive: " << (camera ? "camera \"" + std::string(camera->GetName()) + "\"" : std::string("the default view")) << ", "
		<< bitmap.Width() << "x" << bitmap.Height() << std::endl;
	if(!ir)
	{
		std::cout << "  no interactive renderer" << std::endl;
		return false;
	}
	ViewExp viewport;
	if(camera)
		viewport.setViewCamera(camera, GetCOREInterface()->GetTime());
	IIRenderMgr display;
	RecordingProgress progress;
	beginInteractiveSession(*ir, &scene.root, viewport, display, progress, bitmap);
	// The pictures after a step: the host's loop runs until the display was refreshed a few
	// times and shows a picture other than before the step and not an empty one (an update
	// starts the render's samples again), or until the render has ended. The renderer shows
	// nothing of the scene before an edit once its update step has taken the edit, and at most
	// one copy comes between the edit and that step (the events arrive before the next drain),
	// so the last copies, the one saved included, show the edit. The is-rendering query is asked
	// once per refresh of the display, each after a step of the render: the session counts the
	// queries between its steps as the host's watchdog.
	// The pictures compare on a grid of at most 512 x 512 of their pixels: a large bitmap is
	// never copied whole.
	const int step_x = std::max(1, bitmap.Width() / 512), step_y = std::max(1, bitmap.Height() / 512);
	const int grid_w = (bitmap.Width() + step_x - 1) / step_x, grid_h = (bitmap.Height() + step_y - 1) / step_y;
	std::vector<BMM_Color_fl> before((size_t)grid_w * grid_h), now(before.size());
	const auto read = [&](std::vector<BMM_Color_fl>& out) {
		for(int gy = 0; gy < grid_h; ++gy)
			for(int gx = 0; gx < grid_w; ++gx)
				bitmap.GetPixels(gx * step_x, gy * step_y, 1, &out[(size_t)gy * grid_w + gx]);
	};
	const auto differs = [&] {
		read(now);
		bool other = false, empty = true;
		for(size_t i = 0; i < now.size(); ++i)
		{
			other = other || now[i].r != before[i].r || now[i].g != before[i].g || now[i].b != before[i].b;
			empty = empty && now[i].r == 0.f && now[i].g == 0.f && now[i].b == 0.f;
		}
		return other && !empty;
	};
	// What a step came to: its picture shown while rendering, shown by a render that then ended
	// (its halt reached), or not shown, with why.
	enum Outcome { SHOWN, SHOWN_ENDED, ENDED_EMPTY, TIMED_OUT };
	const auto pictures = [&]() {
		read(before);
		const int from = display.displayUpdates;
		int asked = from;
		bool ended = false;
		const bool done = eventLoop().runUntil(
			[&] {
				if(display.displayUpdates != asked)
				{
					asked = display.displayUpdates;
					ended = !ir->IsRendering();
				}
				return ended || (display.displayUpdates >= from + COPIES_PER_STEP && differs());
			},
			STEP_LIMIT_SECONDS);
		if(!done)
			return TIMED_OUT;
		if(ended)
			return differs() ? SHOWN_ENDED : ENDED_EMPTY;
		return ir->IsRendering() ? SHOWN : (differs() ? SHOWN_ENDED : ENDED_EMPTY);
	};
	// The last progress title the session gave the host: the samples and time it came to.
	const auto lastTitle = [&]() { return progress.titles.empty() ? std::string() : " (" + progress.titles.back() + ")"; };
	const auto describe = [&](Outcome o, const char* shown) {
		switch(o)
		{
		case SHOWN: return std::string(shown);
		case SHOWN_ENDED: return std::string(shown) + ", then the render ended: it reached its halt" + lastTitle();
		case ENDED_EMPTY: return std::string("not rendering: the render ended before it showed a picture") + lastTitle();
		default:
			return std::string("not rendering: no new picture within ") + std::to_string((int)STEP_LIMIT_SECONDS) + " s" + lastTitle();
		}
	};
	// A session that could not start (its errors are in the log) shows nothing: not waited for.
	if(!ir->IsRendering())
	{
		std::cout << "  started: not rendering: the render did not start (the log says why)" << std::endl;
		ir->EndSession();
		state().viewports.clear();
		return false;
	}
	Outcome outcome = pictures();
	bool ok = outcome == SHOWN || outcome == SHOWN_ENDED;
	std::cout << "  started: " << describe(outcome, "rendering") << std::endl;
	for(size_t i = 0; ok && i < edits.size(); ++i)
	{
		Edit e;
		parseEdit(edits[i], e);
		if(!apply(e, scene, viewport))
		{
			std::cout << "  edit " << edits[i] << ": nothing of that name" << std::endl;
			ok = false;
			break;
		}
		if(outcome == SHOWN_ENDED)
		{
			// An ended interactive render takes no more edits: nothing to wait for.
			std::cout << "  edit " << edits[i] << ": not shown: the render had ended at its halt before it; a later halt "
				"(samples or time) leaves time for the edits" << std::endl;
			ok = false;
			break;
		}
		outcome = pictures();
		ok = outcome == SHOWN || outcome == SHOWN_ENDED;
		std::cout << "  edit " << edits[i] << ": " << describe(outcome, "shown") << std::endl;
	}
	ir->EndSession();
	state().viewports.clear();
	return ok;
}

} // namespace MaxSDK
