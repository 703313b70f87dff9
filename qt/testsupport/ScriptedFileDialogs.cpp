// The scripted file dialogs of GuiTestUtils.h: they answer through the GUI library's dialog hooks,
// so they are built with the GUI's test support only.
#include "qt/testsupport/GuiTestUtils.h"

#include "qt/dialogs/FileDialogs.h"

namespace GuiTest
{

// The hooks belong to FileDialogs, not to this object, and capture this, so keep one instance
// alive at a time: destroying any instance clears all three hooks.
ScriptedFileDialogs::ScriptedFileDialogs()
{
	FileDialogs::setOpenFileNameHook([this](QWidget*, const QString& caption, const QString& dir, const QString& filter, QString* selected) {
		// Recorded before the queue is checked, so a dialog that no answer was queued for still
		// appears in the list.
		open_asked.push_back({ caption, dir, filter, selected ? *selected : QString() });
		// A dialog beyond the script gets an empty path, the same as a cancelled one.
		if(open_answers.empty())
			return QString();
		const QString answer = open_answers.front();
		open_answers.pop_front();
		return answer;
	});
	FileDialogs::setSaveFileNameHook([this](QWidget*, const QString& caption, const QString& dir, const QString& filter, QString* selected) {
		save_asked.push_back({ caption, dir, filter, selected ? *selected : QString() });
		if(save_answers.empty())
			return QString();
		const auto answer = save_answers.front();
		save_answers.pop_front();
		// The caller may pass no filter pointer, and an empty scripted filter leaves the proposed
		// one in place.
		if(selected && !answer.second.isEmpty())
			*selected = answer.second;
		return answer.first;
	});
	FileDialogs::setExistingDirectoryHook([this](QWidget*, const QString& caption, const QString& dir) {
		directory_asked.push_back({ caption, dir, QString(), QString() });
		if(directory_answers.empty())
			return QString();
		const QString answer = directory_answers.front();
		directory_answers.pop_front();
		return answer;
	});
}

ScriptedFileDialogs::~ScriptedFileDialogs()
{
	FileDialogs::setOpenFileNameHook(nullptr);
	FileDialogs::setSaveFileNameHook(nullptr);
	FileDialogs::setExistingDirectoryHook(nullptr);
}

} // namespace GuiTest
