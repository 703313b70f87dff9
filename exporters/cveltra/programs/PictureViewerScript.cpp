/*
 * Plays a list of text steps against a running render. After parse has filled the list,
 * duringRender is meant to be called again and again: each call runs steps until it meets a wait
 * that is not yet fulfilled, and the next call resumes there. The members next, waiting,
 * statusSeen and samplesAtWait carry the position between calls. The pass made by afterRender no
 * longer blocks, so it reaches the end of the list and marks unmet waits as failed.
 */
#include "exporters/cveltra/programs/PictureViewerScript.h"

#include "exporters/cveltra/fakehost/AsyncDialog.h"
#include "exporters/cveltra/fakehost/PictureViewer.h"
#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdlib>
#include <iostream>

namespace
{

// The samples per pixel of a status text ("Rendering: X samples/px, ..." or "Paused: X s/px"),
// or -1.
double statusSamples(const std::string& text)
{
	for(const char* prefix : { "Rendering: ", "Paused: " })
	{
		const std::string p = prefix;
		if(text.rfind(p, 0) == 0)
		{
			char* end = nullptr;
			// Parsing stops at the first character that is not part of the number, so "Rendering:
			// 12.5 samples/px" gives 12.5. If nothing was consumed, the text carries no count.
			const double v = std::strtod(text.c_str() + p.size(), &end);
			if(end != text.c_str() + p.size())
				return v;
		}
	}
	return -1;
}

double lastSamples(const std::vector<std::string>& texts)
{
	// Searches from the newest text back, skipping those without a count; 0 stands for no count so
	// far.
	for(auto it = texts.rbegin(); it != texts.rend(); ++it)
		if(const double v = statusSamples(*it); v >= 0)
			return v;
	return 0;
}

} // namespace

bool PictureViewerScript::parse(const std::vector<std::string>& texts)
{
	for(const std::string& text : texts)
	{
		Step s;
		// Splits at the first space only, so the text of a wait-status step may itself contain
		// spaces.
		const size_t space = text.find(' ');
		s.kind = text.substr(0, space);
		s.text = space == std::string::npos ? std::string() : text.substr(space + 1);
		const bool numeric = s.kind == "run" || s.kind == "execute" || s.kind == "wait-spp";
		const bool bare = s.kind == "wait-growth" || s.kind == "menu" || s.kind == "spp" || s.kind == "tone-mappings" || s.kind == "end" || s.kind == "stop";
		if(numeric)
		{
			char* end = nullptr;
			s.number = std::strtod(s.text.c_str(), &end);
			// The whole text has to be a number: "12x" is refused. Empty text needs its own test,
			// because there end already points at the terminator.
			if(s.text.empty() || *end != '\0')
			{
				std::cerr << "c4dsim: the step '" << text << "' needs a number\n";
				return false;
			}
		}
		else if(!bare && !(s.kind == "wait-status" && !s.text.empty()))
		{
			std::cerr << "c4dsim: unknown picture-viewer step '" << text << "'\n";
			return false;
		}
		steps.push_back(s);
	}
	return true;
}

bool PictureViewerScript::runSteps(fakehost::Document& document, fakehost::RenderContext& context, bool render_ended)
{
	while(next < steps.size())
	{
		const Step& s = steps[next];
		const std::vector<std::string> texts = context.statusTexts();
		// The starting point is taken once, when a step is first reached. Retaking it on each poll
		// would move it past the new texts, and a wait could miss the one it is looking for.
		if(!waiting)
		{
			statusSeen = texts.size();
			samplesAtWait = lastSamples(texts);
		}
		if(s.kind == "end" || s.kind == "wait-status" || s.kind == "wait-spp" || s.kind == "wait-growth")
		{
			bool done = false;
			// Growth must be strict and come from a text newer than the step: from 8 samples,
			// another 8 does not count but 9 does. In contrast, wait-spp is met at once if the
			// count was already reached.
			if(s.kind == "wait-growth")
				for(size_t i = statusSeen; i < texts.size() && !done; ++i)
					done = statusSamples(texts[i]) > samplesAtWait;
			else if(s.kind == "end")
				done = render_ended;
			else if(s.kind == "wait-spp")
				done = lastSamples(texts) >= s.number;
			else
				for(size_t i = statusSeen; i < texts.size() && !done; ++i)
					done = texts[i].rfind(s.text, 0) == 0;
			if(!done && !render_ended)
			{
				waiting = true;
				return false;
			}
			// With the render over, the wait can no longer be met, so it is reported and passed;
			// the steps after it still run.
			if(!done)
			{
				std::cout << "Step '" << s.kind << " " << s.text << "': the render ended first" << std::endl;
				failed = true;
			}
			waiting = false;
			++next;
			continue;
		}
		const int32_t id = (int32_t)s.number;
		if(s.kind == "menu")
		{
			std::cout << "Menu:";
			for(const fakehost::MenuCommandState& c : fakehost::redrawPictureViewerMenu(document))
				std::cout << " " << c.id << (c.registered ? (c.enabled ? " on" : " off") : " none") << ",";
			std::cout << std::endl;
		}
		else if(s.kind == "run")
			std::cout << "Run " << id << ": " << (fakehost::runMenuCommand(id, document) ? "true" : "false") << std::endl;
		else if(s.kind == "execute")
		{
			// Calls the command object directly, without going through runMenuCommand as the run
			// step does.
			fakehost::CommandData* command = fakehost::findCommand(id);
			std::cout << "Execute " << id << ": " << (command ? (command->execute(document) ? "true" : "false") : "none") << std::endl;
		}
		else if(s.kind == "stop")
			context.stop = true;
		else if(s.kind == "spp")
			std::cout << "Samples per pixel: " << lastSamples(texts) << std::endl;
		else if(s.kind == "tone-mappings")
		{
			int n = 0;
			// Adds 1 for each text that equals this one exactly; longer texts starting the same
			// way are not counted.
			for(const std::string& t : texts)
				n += t == "Tonemapping...";
			std::cout << "Tone mappings: " << n << std::endl;
		}
		++next;
	}
	return true;
}

void PictureViewerScript::duringRender(fakehost::Document& document, fakehost::RenderContext& context)
{
	// The result is not needed: an unfinished wait is remembered in the members and taken up by
	// the next call.
	runSteps(document, context, false);
	fakehost::deliverDialogMessages();
}

void PictureViewerScript::afterRender(fakehost::Document& document, fakehost::RenderContext& context)
{
	runSteps(document, context, true);
}
