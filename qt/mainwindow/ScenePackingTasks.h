#pragma once

#include "core/FileUtils.h"
#include "core/Task.h"
#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"
#include "sdk/ProgressListener.h"

#include <string>
#include <vector>

class QWidget;

// Puts each progress fraction of the packer on a queue, as a GenericProgressMessage.
class ScenePackingProgressListener : public Veltra::ProgressListener
{
public:
	explicit ScenePackingProgressListener(ThreadSafeQueue<ThreadMessageRef>* progress_queue_) : progress_queue(progress_queue_) {}
	void progressUpdate(float fraction) override;

	ThreadSafeQueue<ThreadMessageRef>* progress_queue;
};

// The packer run on a task's thread. Any failure ends up as the text in *error_message, which
// the caller reads once the task has run; progress goes to the caller's queue.
class ScenePackerTask : public Veltra::Task
{
public:
	ScenePackerTask(const std::string& source_path_, const std::string& target_path_, std::string* error_message_,
		ThreadSafeQueue<ThreadMessageRef>* progress_queue_)
	:	source_path(source_path_), target_path(target_path_), error_message(error_message_), progress_queue(progress_queue_)
	{}
	void run(size_t thread_index) override;

	std::string source_path; // pack: the scene, queue or material file; unpack: the archive
	std::string target_path; // pack: the archive to write; unpack: the folder to extract into
	std::string* error_message; // the caller's, empty at the start
	ThreadSafeQueue<ThreadMessageRef>* progress_queue; // the caller's

protected:
	virtual void runPacker(ScenePackingProgressListener& listener) = 0;
};

// Packs a scene, queue or material file with the files it names into an archive. With
// path_rules confined, only files inside its folder (or the data folder) are taken; the
// packer's text for each file left out goes to *notes (the caller's, may be null).
class PackSceneTask : public ScenePackerTask
{
public:
	using ScenePackerTask::ScenePackerTask;
	PackSceneTask(const std::string& source_path_, const std::string& target_path_, std::string* error_message_,
		ThreadSafeQueue<ThreadMessageRef>* progress_queue_, const FileUtils::ScenePathRules& path_rules_, std::vector<std::string>* notes_)
	:	ScenePackerTask(source_path_, target_path_, error_message_, progress_queue_), path_rules(path_rules_), notes(notes_)
	{}

	FileUtils::ScenePathRules path_rules;
	std::vector<std::string>* notes = nullptr;

protected:
	void runPacker(ScenePackingProgressListener& listener) override;
};

// Extracts an archive into a folder; the packer keeps every entry inside it.
class UnpackSceneTask : public ScenePackerTask
{
public:
	using ScenePackerTask::ScenePackerTask;

protected:
	void runPacker(ScenePackingProgressListener& listener) override;
};

// Packs source_path into packed_path on a task manager of its own while a window-modal progress
// dialog shows how far it is, then says how it went: the error box, or "Packed Veltra " + kind +
// " successfully saved." with the files left out below it. kind is "Scene", "Queue" or
// "Material". Only the files inside the document's folder or data_dir are packed: a document
// from elsewhere cannot pull other files of this machine into an archive that is passed on.
void packWithProgressDialog(QWidget* parent, const std::string& source_path, const std::string& packed_path, const std::string& kind,
	const std::string& data_dir);

// Extracts the archive into target_dir the same way, then shows the error box or where it went.
void unpackWithProgressDialog(QWidget* parent, const std::string& archive_path, const std::string& target_dir);
